# Removes the tests' homes and makes one empty folder per test (its runtime folder is made by Qt).
file(REMOVE_RECURSE ${ROOT})
string(REPLACE "," ";" names "${NAMES}")
foreach(name IN LISTS names)
  file(MAKE_DIRECTORY ${ROOT}/${name}/data ${ROOT}/${name}/config)
endforeach()
