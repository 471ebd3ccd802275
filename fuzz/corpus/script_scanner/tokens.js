0x1F 010 09 1.5e-3 1e+5 0x1.5 'a\x41b' "a\tb" >>>= a=>b // c
/* open