#!/usr/bin/python3
"""An assistive tool, as a screen reader is one: it finds the dovirar
application over AT-SPI and works one of its controls by name.

usage: atspi_client.py NAME ACTION   does the control's action ("Toggle", "Press")
       atspi_client.py NAME          prints the control's description
Waits up to ten seconds for the application and the control to appear.
"""
import sys
import time

import pyatspi


def find_control(name):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "dovirar":
                control = pyatspi.findDescendant(app, lambda node: node is not None and node.name == name)
                if control is not None:
                    return control
        time.sleep(0.1)
    sys.exit(f"atspi_client: no control named {name!r} in an application named 'dovirar'")


def main():
    control = find_control(sys.argv[1])
    if len(sys.argv) == 2:
        print(control.description)
        return
    actions = control.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if sys.argv[2] not in names:
        sys.exit(f"atspi_client: {sys.argv[1]!r} offers {names}, not {sys.argv[2]!r}")
    actions.doAction(names.index(sys.argv[2]))


main()
