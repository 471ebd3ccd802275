// Answers FindProxyForURL in node for a PAC file (first argument) and "url host" lines on standard
// input, one answer a line, with the standard PAC functions written after their usual definitions.
// Name lookups and myIpAddress come from a fixed table (second argument), as our side's are.
// With a third argument N the asks are answered three times untimed and then N times, and the
// processor and wall microseconds of each timed pass go to standard error ("pass CPU WALL"), and
// after them those of running the file ("load CPU WALL").
"use strict";
const fs = require("fs");
const vm = require("vm");

const [pacFile, hostsFile, timedPasses] = process.argv.slice(2);
const table = {};
let myIp = "127.0.0.1";
for (const line of fs.readFileSync(hostsFile, "utf8").split("\n")) {
  const fields = line.trim().split(/\s+/);
  if (fields.length < 2 || fields[0].startsWith("#")) continue;
  if (fields[0] === "myip") myIp = fields[1];
  else table[fields[0].toLowerCase()] = fields[1];
}

const dottedQuad = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;
function toNumber(ip) {
  const m = dottedQuad.exec(ip);
  if (!m) return null;
  return m.slice(1).reduce((n, part) => n * 256 + Number(part), 0);
}
const dayNames = ["SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"];

const pac = {
  dnsResolve(host) {
    if (dottedQuad.test(host)) return host;
    const found = table[String(host).toLowerCase()];
    return found === undefined ? null : found;
  },
  myIpAddress() { return myIp; },
  isResolvable(host) { return pac.dnsResolve(host) !== null; },
  isPlainHostName(host) { return host.indexOf(".") === -1; },
  dnsDomainIs(host, domain) {
    return host.length >= domain.length && host.substring(host.length - domain.length) === domain;
  },
  localHostOrDomainIs(host, hostdom) { return host === hostdom || hostdom.lastIndexOf(host + ".", 0) === 0; },
  dnsDomainLevels(host) { return host.split(".").length - 1; },
  isInNet(host, pattern, mask) {
    const ip = dottedQuad.test(host) ? host : pac.dnsResolve(host);
    if (ip === null) return false;
    const a = toNumber(ip), p = toNumber(pattern), m = toNumber(mask);
    if (a === null || p === null || m === null) return false;
    return ((a & m) >>> 0) === ((p & m) >>> 0);
  },
  shExpMatch(str, shexp) {
    const source = String(shexp).replace(/[.+^${}()|[\]\\]/g, "\\$&").replace(/\*/g, ".*").replace(/\?/g, ".");
    return new RegExp("^" + source + "$").test(str);
  },
  weekdayRange(...args) {
    const gmt = args.length > 0 && args[args.length - 1] === "GMT";
    if (gmt) args.pop();
    const now = new Date();
    const today = gmt ? now.getUTCDay() : now.getDay();
    const first = dayNames.indexOf(args[0]);
    const last = args.length > 1 ? dayNames.indexOf(args[1]) : first;
    if (first < 0 || last < 0) return false;
    return first <= last ? first <= today && today <= last : today >= first || today <= last;
  },
  alert() {},
};

const context = vm.createContext(Object.assign({}, pac));
const pacText = fs.readFileSync(pacFile, "utf8");
const loadCpu = process.cpuUsage();
const loadWall = process.hrtime.bigint();
vm.runInContext(pacText, context, { filename: pacFile });
const loadUsed = process.cpuUsage(loadCpu);
const loadLine = `load ${loadUsed.user + loadUsed.system} ${(process.hrtime.bigint() - loadWall) / 1000n}\n`;
const asks = fs.readFileSync(0, "utf8").split("\n").filter((l) => l.trim() !== "").map((l) => l.trim().split(/\s+/));
function answerAll() {
  const out = [];
  for (const [url, host] of asks) {
    try {
      out.push(String(context.FindProxyForURL(url, host)));
    } catch (e) {
      out.push("error: " + e.message);
    }
  }
  return out;
}
let out;
if (timedPasses === undefined) {
  out = answerAll();
} else {
  for (let i = 0; i < 3; ++i) out = answerAll();
  for (let i = 0; i < Number(timedPasses); ++i) {
    const cpu = process.cpuUsage();
    const wall = process.hrtime.bigint();
    out = answerAll();
    const used = process.cpuUsage(cpu);
    process.stderr.write(`pass ${used.user + used.system} ${(process.hrtime.bigint() - wall) / 1000n}\n`);
  }
  process.stderr.write(loadLine);
}
process.stdout.write(out.join("\n") + "\n");
