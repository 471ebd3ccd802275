// Written the way newer generators write PAC files: let and const, strict comparisons, a routing
// table in an object, typeof checks and text methods.
const routes = {
  "git.example.com": "PROXY git-proxy.example.com:9418",
  "docs.example.com": "DIRECT",
};

let counter = 0;

function normalise(host) {
  let h = host.trim().toLowerCase();
  if (h.charAt(h.length - 1) === ".") {
    h = h.substr(0, h.length - 1);
  }
  return h;
}

function FindProxyForURL(url, host) {
  counter++;
  const h = normalise(host);
  const route = routes[h];
  if (typeof route === "string") {
    return route;
  }
  if (h.indexOf("internal") !== -1 || h.split(".").length < 3) {
    return "DIRECT";
  }
  const levels = dnsDomainLevels(h);
  const tld = h.substring(h.lastIndexOf(".") + 1);
  if (tld === "test" || tld === "invalid") {
    return "PROXY " + tld + ".example.com:" + (8000 + levels * 10);
  }
  return levels > 2 ? "PROXY deep.example.com:8080" : "PROXY proxy.example.com:8080";
}
