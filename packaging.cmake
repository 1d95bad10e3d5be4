# The Debian binary package, built by ./package with CPack.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dovirar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small desktop tool to exercise a serial line by hand")
set(CPACK_PACKAGE_DESCRIPTION [[
dovirar shows one small window in which you pick COM1: or COM2: (opened at
9600 baud, no parity, 8 data bits), type a line and send it, receive what
the port has taken in, and raise the DTR and RTS lines.

It is meant for the bench: a modem, a PLC, a microcontroller board or a
USB serial adapter. It finds the machine's serial ports by itself, reaches
serial ports on the network through device servers that speak RFC 2217 or
raw TCP, reports every failure with a stable error number, and never drops
a received byte.

The package also contains dovirar-sim, a simulated echoing serial device
on a pseudo-terminal, to try the program without hardware.]])
set(CPACK_PACKAGE_CONTACT "dovirar developers <dovirar@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies are worked out from the binaries, but for the toolkit's
# platform plugin, which the window needs to reach the display and which no
# binary links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
