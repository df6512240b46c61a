# The same commit builds the same bytes wherever it is checked out: the source and build folders
# are written into no object file (the compiler's working folder and the file names of debug
# information and of __FILE__ alike). The build folder comes last because it may lie inside the
# source folder, and the last match counts.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
