#!/bin/sh
# Substitutions, quoting and words with dashes.
user=`id -u`
echo done # a comment after a closing backtick
apt-get install -y libnginx-mod-http-set-misc libpixman-1-dev
if [ "$user" = 0 ]; then
  name='single $quoted'
  count=$(ls | wc -l)
fi
for item in a b; do echo "$item"; done
