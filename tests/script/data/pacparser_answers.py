# Answers FindProxyForURL with pacparser for a PAC file (first argument) and "url host" lines on
# standard input, one answer a line. With a name table (second argument), dnsResolve and
# myIpAddress answer from it, as our side's do.
import json
import sys

import pacparser

pacparser.init()
text = open(sys.argv[1]).read()
if len(sys.argv) > 2:
    table = {}
    for line in open(sys.argv[2]):
        fields = line.split()
        if len(fields) < 2 or fields[0].startswith("#"):
            continue
        if fields[0] == "myip":
            pacparser.setmyip(fields[1])
        else:
            table[fields[0].lower()] = fields[1]
    # A later function statement of the same name replaces pacparser's own.
    text += ("\nfunction dnsResolve(host) {\n"
             "  if (/^\\d+\\.\\d+\\.\\d+\\.\\d+$/.test(host)) return host;\n"
             "  var table = " + json.dumps(table) + ";\n"
             "  var found = table[host.toLowerCase()];\n"
             "  return found === undefined ? null : found;\n}\n")
pacparser.parse_pac_string(text)
for line in sys.stdin:
    url, host = line.split()
    try:
        print(pacparser.find_proxy(url, host))
    except Exception as e:
        print("error: %s" % e)
