# Run by `cmake --install`: the parts of the program directory that depend on where it lands.
set(program_dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

# The desktop entry names the program directory, which is also the working directory the
# programs expect.
set(PROGRAM_DIR "${CMAKE_INSTALL_PREFIX}")
configure_file("${MAROVIA_INSTALL_RESOURCES}/marovia-stellhaven.desktop.in"
               "${program_dir}/marovia-stellhaven.desktop" @ONLY)
message(STATUS "Installing: ${program_dir}/marovia-stellhaven.desktop")

# The configuration files belong to the installation once there: an update brings its own
# init.xml, the operator edits appCfg.xml. Installing again must not undo either.
foreach(pair "init.xml;init.xml" "appCfg.xml;res/appCfg.xml")
  list(GET pair 0 template)
  list(GET pair 1 target)
  if(EXISTS "${program_dir}/${target}")
    message(STATUS "Keeping: ${program_dir}/${target}")
  else()
    get_filename_component(folder "${program_dir}/${target}" DIRECTORY)
    file(COPY "${MAROVIA_INSTALL_RESOURCES}/${template}" DESTINATION "${folder}")
    message(STATUS "Installing: ${program_dir}/${target}")
  endif()
endforeach()
