var o = {n: 1, get: function() { return this.n; }};
function P(x) { this.x = x; }
var p = new P(5);
var a = new Array(1, 'a', [2, 3]);
var s = '';
for (var i = 0; i < 100; i++) { s = s + i; if (i % 7 == 0) { a[i] = s.substring(0, 3); } }
var j = 0; while (j < 10) j++;
x = o.get() + p.x + a.join(',') + s.split('1').length + JSON.stringify(a);
function f(n) { if (n < 2) { return n; } return f(n - 1) + f(n - 2); }
y = f(10) << 2 >>> 1 ? 'yes' : 'no';
z = Integer.parseInt('0x1f') + String.fromCharCode(65) + 'abc'.length + charToInt('q');
eval('exec(\'w = 1;\')'); o.clone(); a.remove(1); a.contains(2); trace();
