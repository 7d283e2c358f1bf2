# Writes a C++ source that holds the text of INPUT as the string NAME in
# namespace railmeas, so that a page's script and style can be kept in files
# of their own and still be compiled into the tool.
#   cmake -DINPUT=file.js -DOUTPUT=file.cpp -DNAME=identifier -P EmbedText.cmake
file(READ "${INPUT}" text)
string(FIND "${text}" ")railmeas_text\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the end marker of the raw string")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; edit that file.\nnamespace railmeas {\nextern const char* const ${NAME};\nconst char* const ${NAME} = R\"railmeas_text(${text})railmeas_text\";\n} // namespace railmeas\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
