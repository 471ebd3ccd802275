// A generated file: one immediately called function makes FindProxyForURL and keeps its tables,
// and the conversions String and Number read the address and the port.
var FindProxyForURL = (function () {
  "use strict";
  var DIRECT = "DIRECT";
  var proxies = ["PROXY a.proxy.example:8080", "PROXY b.proxy.example:8080"];
  var direct = {};
  var zones = ["corp.example.com", "example.net", "local"];
  for (var z = 0; z < zones.length; z++) direct[zones[z]] = 1;

  function suffixIn(table, host) {
    var parts = host.split(".");
    for (var i = 0; i < parts.length; i++) {
      var rest = parts[i];
      for (var k = i + 1; k < parts.length; k++) rest = rest + "." + parts[k];
      if (table[rest] === 1) return true;
    }
    return false;
  }

  function octets(ip) {
    var parts = ip.split(".");
    var out = [];
    for (var i = 0; i < parts.length; i++) out.push(Number(parts[i]));
    return out;
  }

  function portOf(url) {
    var rest = url.substring(url.indexOf("://") + 3);
    var end = rest.indexOf("/");
    if (end >= 0) rest = rest.substring(0, end);
    var colon = rest.lastIndexOf(":");
    return colon < 0 ? NaN : Number(rest.substring(colon + 1));
  }

  var calls = 0;
  return function (url, host) {
    calls++;
    if (isPlainHostName(host) || suffixIn(direct, host.toLowerCase())) return DIRECT;
    var port = portOf(url);
    if (!isNaN(port) && port !== 8080) return "PROXY port" + String(port) + ".example:" + String(port);
    var ip = dnsResolve(host);
    if (ip) {
      var o = octets(ip);
      if (o[0] === 10 || (o[0] === 192 && o[1] === 168)) return DIRECT;
      if (o[0] === 172 && o[1] >= 16 && o[1] < 32) return "PROXY lab.example:" + String(3000 + o[1]);
    }
    var sum = 0;
    for (var i = 0; i < host.length; i++) sum += host.charCodeAt(i);
    return proxies[sum % proxies.length] + "; " + DIRECT + "; calls=" + String(calls);
  };
})();
