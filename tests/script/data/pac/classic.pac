// Company proxy configuration: local names and private networks direct, some sites through
// their own proxies, everything else through the main proxy with a fallback.

var mainProxy = "PROXY proxy.example.com:8080; PROXY backup.example.com:8080; DIRECT";

function FindProxyForURL(url, host)
{
    host = host.toLowerCase();

    /* Plain names and the company's own domains */
    if (isPlainHostName(host) ||
        dnsDomainIs(host, ".corp.example.com") ||
        localHostOrDomainIs(host, "intranet.example.com"))
        return "DIRECT";

    // Addresses inside the company's networks
    var ip = dnsResolve(host);
    if (ip && (isInNet(ip, "10.0.0.0", "255.0.0.0") ||
               isInNet(ip, "172.16.0.0", "255.240.0.0") ||
               isInNet(ip, "192.168.0.0", "255.255.0.0") ||
               isInNet(ip, "127.0.0.0", "255.0.0.0")))
        return "DIRECT";

    if (shExpMatch(host, "*.windowsupdate.com") || shExpMatch(host, "update.*.example.net"))
        return "PROXY updates.example.com:3128";

    if (url.substring(0, 4) == "ftp:")
        return "PROXY ftp-gw.example.com:2121";

    if (url.substring(0, 6) == "https:" && dnsDomainIs(host, ".bank.example"))
        return "DIRECT";

    return mainProxy;
}
