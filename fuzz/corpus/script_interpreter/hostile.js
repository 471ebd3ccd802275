function r() { return r(); } var s = 'ab'; while (1) { s = s + s; } var o = {}; o.prototype = o; o.q; a = []; a[2000000000] = 1; a.join(); ''.split('');
