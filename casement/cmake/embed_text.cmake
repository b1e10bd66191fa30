# Turns a text file into a C++ source defining `extern const char casement::SYMBOL[]`.
file(READ ${INPUT} content)
string(FIND "${content}" ")casement_embed\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter")
endif()
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\nnamespace casement {\nextern const char ${SYMBOL}[];\nconst char ${SYMBOL}[] = R\"casement_embed(${content})casement_embed\";\n}  // namespace casement\n")
