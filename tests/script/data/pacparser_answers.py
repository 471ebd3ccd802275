# Answers FindProxyForURL with pacparser for a PAC file (first argument) and "url host" lines on
# standard input, one answer a line.
import sys

import pacparser

pacparser.init()
pacparser.parse_pac_file(sys.argv[1])
for line in sys.stdin:
    url, host = line.split()
    print(pacparser.find_proxy(url, host))
