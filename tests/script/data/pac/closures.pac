/*
 * Matchers made by functions: closures over lists, maps and counters, a rule table built by an
 * immediately called function, helpers written after the statements that call them, and
 * functions handed to functions.
 */

function makeDomainMatcher(domains) {
  var list = [];
  for (var i = 0; i < domains.length; i++) list.push(domains[i].toLowerCase());
  return function (host) {
    var h = host.toLowerCase();
    for (var j = 0; j < list.length; j++) {
      if (dnsDomainIs(h, list[j]) || h == list[j].substring(1)) return true;
    }
    return false;
  };
}

var isCorp = makeDomainMatcher([".corp.example.com", ".LAB.example.com"]);
var isMedia = makeDomainMatcher([".example.org"]);

var rules = (function () {
  var answers = {};
  var order = [];
  function add(pattern, answer) {
    answers[pattern] = answer;
    order.push(pattern);
  }
  add("*.ads.example.org", "PROXY 127.0.0.1:9");
  add("tracker.*", "PROXY 127.0.0.1:9");
  add("*.windowsupdate.com", "DIRECT");
  return {
    find: function (host) {
      for (var i = 0; i < order.length; i++) {
        if (shExpMatch(host, order[i])) return answers[order[i]];
      }
      return null;
    },
    count: function () { return order.length; }
  };
})();

var asked = (function () {
  var n = 0;
  return function () {
    n++;
    return n;
  };
})();

function pick(host) {
  var proxies = ["PROXY p0.example:3128", "PROXY p1.example:3128", "PROXY p2.example:3128"];
  return proxies[hash(host) % proxies.length];

  function hash(s) {
    var h = 0;
    for (var i = 0; i < s.length; i++) h = (h * 31 + s.charCodeAt(i)) % 65521;
    return h;
  }
}

function prefixer(prefix) {
  return function (rest) { return prefix + rest; };
}
var viaSecure = prefixer("PROXY secure.example:");

function firstMatch(host, tests) {
  for (var i = 0; i < tests.length; i++) {
    var answer = tests[i](host);
    if (answer) return answer;
  }
  return "";
}

function portRule(port) {
  return function (host) { return host.indexOf("dev.") == 0 ? "PROXY dev.example:" + port : ""; };
}

function FindProxyForURL(url, host) {
  var n = asked();
  var found = rules.find(host);
  if (found !== null) return found;
  if (isPlainHostName(host) || isCorp(host)) return "DIRECT";
  var special = firstMatch(host, [portRule(8080), function (h) { return h == "nothing.test" ? "PROXY ask" + n + ".example:80" : ""; }]);
  if (special != "") return special;
  if (isMedia(host)) return url.substring(0, 6) == "https:" ? viaSecure(8443) : "PROXY media.example:" + (3000 + rules.count());
  if (shExpMatch(url, "https:*")) return viaSecure(443);
  return pick(host);
}
