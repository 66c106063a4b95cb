# Libraries are looked for as static ones only (cmake/linux-cross.cmake reads this file at the
# end of project(), after the platform's own setting).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
