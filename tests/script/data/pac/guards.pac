// The guards JavaScript authors write without thinking: texts and null in conditions, strict
// comparison with null, defaults with ||, and && chains that yield values.

var special = {};
special["media.example.org"] = "PROXY media.example.com:8000";
special["cdn.example.org"] = "PROXY cdn-proxy.example.com:8001";

function FindProxyForURL(url, host) {
  if (!host) {
    return "DIRECT";
  }
  var ip = dnsResolve(host);
  if (ip === null) {
    // Names the resolver does not know go through the proxy, which may know them.
    return "PROXY proxy.example.com:8080";
  }
  if (ip && isInNet(ip, "127.0.0.0", "255.0.0.0")) {
    return "DIRECT";
  }
  if (ip !== null && isInNet(ip, "10.0.0.0", "255.0.0.0")) return "DIRECT";
  var choice = special[host] || "PROXY proxy.example.com:8080";
  var secure = url.indexOf("https://") === 0 && "PROXY secure.example.com:8443";
  if (secure) {
    return secure;
  }
  if (myIpAddress() == "10.20.30.40" && shExpMatch(host, "*.lab.example.com")) {
    return "PROXY lab.example.com:3128";
  }
  return choice;
}
