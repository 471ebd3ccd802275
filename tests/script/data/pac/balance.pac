// Load balancing over a pool of proxies by a hash of the host name, a loop-heavy script with
// arithmetic past 32 bits, as such files compute it.

var proxies = new Array("p1.example.com:3128", "p2.example.com:3128", "p3.example.com:3128");

function hashOf(text) {
  var hash = 0;
  for (var i = 0; i < text.length; i++) {
    hash = hash * 31 + text.charCodeAt(i);
    hash = hash % 1000000007;
  }
  return hash;
}

function pick(host) {
  var h = hashOf(host);
  var index = h % proxies.length;
  var other = (index + 1) % proxies.length;
  return "PROXY " + proxies[index] + "; PROXY " + proxies[other];
}

function FindProxyForURL(url, host) {
  if (isPlainHostName(host) || host == "localhost") return "DIRECT";
  if (!isResolvable(host)) {
    return pick(host) + "; DIRECT";
  }
  var mine = myIpAddress();
  var myNet = mine.substring(0, mine.lastIndexOf("."));
  var ip = dnsResolve(host);
  if (ip.substring(0, ip.lastIndexOf(".")) == myNet) return "DIRECT";
  if (weekdayRange("SUN", "SAT") && dnsDomainLevels(host) > 3) {
    return "PROXY deep.example.com:" + (3000 + dnsDomainLevels(host));
  }
  var big = hashOf(host) * 4096;
  return big > 2147483647 ? pick(host) : "PROXY small.example.com:" + Math.floor(big / 1000000);
}
