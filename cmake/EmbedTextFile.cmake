# Writes OUT as a C++ source defining qel::text::SYMBOL with the exact bytes of IN.
# The text is emitted as hex bytes so any content (quotes, backslashes, long
# lines) survives unchanged and no compiler string-length limit applies.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hexlen)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
string(REGEX REPLACE "((''?[^,]*,){24})" "\\1\n" body "${body}")
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\nnamespace qel::text {\nextern const char ${SYMBOL}[];\nconst char ${SYMBOL}[] = {\n${body}0};\n}\n")
