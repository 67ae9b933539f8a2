# Where an installed tree keeps its pieces, relative to the prefix (cmake --install --prefix
# and the Debian packages, whose prefix is /usr):
#   bin/                         sdx-host, sdx16150-server, sdx-demodata
#   lib/sdx16150/                the shared libraries, private to the programs (versioned)
#   lib/sdx16150/modules/        the module the host loads (libPkg_Sdx16150.so)
#   share/sdx16150/schema/       the host database's schema scripts
# Every installed program and library finds the libraries through an RPATH relative to its
# own place ($ORIGIN), so the tree runs wherever it is unpacked.
set(SDX_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/sdx16150)
set(SDX_INSTALL_MODULEDIR ${SDX_INSTALL_LIBDIR}/modules)
set(SDX_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/sdx16150)

# The host's compiled-in module folder, relative to the folder of the installed sdx-host.
file(RELATIVE_PATH SDX_MODULE_DIR_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${SDX_INSTALL_MODULEDIR})
file(RELATIVE_PATH SDX_LIBDIR_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${SDX_INSTALL_LIBDIR})
