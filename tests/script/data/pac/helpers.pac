/*
 * Helpers of our own: address parts read with split and parseInt, a switch over the scheme,
 * ternaries, var declarations inside branches, loops over lists with break and continue.
 */

var directDomains = [".corp.example.com", ".example.net", ".local"];
var blocked = ["*.ads.example.org", "tracker.*"];

function firstOctet(ip) {
  var parts = ip.split(".");
  var n = parseInt(parts[0], 10);
  return isNaN(n) ? -1 : n;
}

function inList(host, list) {
  for (var i = 0; i < list.length; i++) {
    if (list[i] == "") continue;
    if (dnsDomainIs(host, list[i])) {
      return true;
    }
  }
  return false;
}

function matchesAny(host, patterns) {
  var found = false;
  var i = 0;
  while (i < patterns.length) {
    if (shExpMatch(host, patterns[i])) {
      found = true;
      break;
    }
    i++;
  }
  return found;
}

function portOf(url) {
  var rest = url.substring(url.indexOf("://") + 3);
  var slash = rest.indexOf("/");
  if (slash >= 0) rest = rest.substring(0, slash);
  var colon = rest.lastIndexOf(":");
  return colon < 0 ? 0 : parseInt(rest.substring(colon + 1));
}

function FindProxyForURL(url, host) {
  var scheme = url.substring(0, url.indexOf(":"));
  if (matchesAny(host, blocked)) return "PROXY 127.0.0.1:9";
  if (inList(host, directDomains)) return "DIRECT";

  var ip = dnsResolve(host);
  if (ip) {
    var octet = firstOctet(ip);
    if (octet == 10 || octet == 127) {
      return "DIRECT";
    }
  } else {
    var unresolved = true;
  }

  var port = portOf(url);
  if (port >= 8000 && port < 9000) return "PROXY dev-proxy.example.com:" + (port + 1);

  switch (scheme) {
    case "ftp":
      return "PROXY ftp-proxy.example.com:2121";
    case "ws":
    case "wss":
      return "DIRECT";
    case "https":
      if (unresolved) {
        return "PROXY proxy.example.com:8443";
      }
    // falls through
    default:
      return unresolved ? "PROXY proxy.example.com:3128" : "PROXY proxy.example.com:8080; DIRECT";
  }
}
