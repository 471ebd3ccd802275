// A proxy configuration in the style of a company network: local names and private networks go
// direct, some sites through a dedicated proxy, the rest through the main proxy with a fallback.
function FindProxyForURL(url, host)
{
  var lower = host.toLowerCase();
  if (isPlainHostName(lower) || dnsDomainIs(lower, ".intranet.example")) {
    return "DIRECT";
  }
  if (localHostOrDomainIs(lower, "wiki.example.com")) {
    return "DIRECT";
  }
  if (shExpMatch(url, "ftp:*")) {
    return "PROXY ftpgate.example.com:2121";
  }
  if (isInNet(lower, "10.0.0.0", "255.0.0.0") || isInNet(lower, "192.168.0.0", "255.255.0.0")) {
    return "DIRECT";
  }
  if (shExpMatch(lower, "*.video.example.net") || shExpMatch(lower, "cdn?.example.org")) {
    return "PROXY media.example.com:8081; DIRECT";
  }
  if (dnsDomainLevels(lower) > 4) {
    return "PROXY deep.example.com";
  }
  if (url.substring(0, 6) == "https:") {
    return "PROXY secure.example.com:8443";
  }
  return "PROXY main.example.com:3128; PROXY backup.example.com:3128";
}
