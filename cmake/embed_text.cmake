# Writes OUTPUT, a C++ source that holds each file of INPUTS as a std::string_view named after
# the file (without its extension) in the namespace NAMESPACE.
set(text "// Generated from the files beside the platform sources. Do not edit.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n")
foreach(input ${INPUTS})
  get_filename_component(name ${input} NAME_WE)
  file(READ ${input} content)
  string(APPEND text "extern const std::string_view ${name};\nconst std::string_view ${name} = R\"corvale_js(${content})corvale_js\";\n")
endforeach()
string(APPEND text "}\n")
file(WRITE ${OUTPUT}.tmp "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.tmp ${OUTPUT})
