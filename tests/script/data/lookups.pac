// A configuration that asks the name service and the clock, and builds its answer from the host.
function FindProxyForURL(url, host)
{
  if (host == "localhost" || isInNet(dnsResolve(host), "127.0.0.0", "255.0.0.0")) {
    return "DIRECT";
  }
  if (!isResolvable(host) && isPlainHostName(host)) {
    return "PROXY resolver.example:8000";
  }
  if (localHostOrDomainIs(host, "print.example.com") && weekdayRange("SUN", "SAT")) {
    return "PROXY print.example.com:631";
  }
  if (shExpMatch(host, "*.b?.example") && timeRange(0, 23)) {
    return "PROXY " + host.substring(0, host.indexOf(".")) + ".gate:8080";
  }
  if (dnsDomainLevels(host) == 1 && dnsDomainIs(host, ".test")) {
    return "PROXY levels.example:" + (dnsDomainLevels(host) + 1000);
  }
  return "DIRECT";
}
