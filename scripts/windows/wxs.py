#!/usr/bin/env python3
"""Writes the WiX source that wixl makes dovirar's installer from: every
file of the staged folder, installed under Program Files\\dovirar, and a
Start menu entry with the program's icon. Each component's identity comes
from its path, so the same files give the same installer, and an upgrade
replaces what an older version installed.

usage: wxs.py STAGED-FOLDER VERSION OUTPUT.wxs
wixl takes the files' paths as relative to the folder it runs in: run it
in the staged folder.
"""
import os
import sys
import uuid
from xml.sax.saxutils import quoteattr

staged, version, output = sys.argv[1], sys.argv[2], sys.argv[3]
NAMESPACE = uuid.UUID("5f0c1d2e-8a4b-4e8e-9a53-6b1d2f7c9e10")
UPGRADE_CODE = "8D6A3C2B-4F1E-4B7A-9C5D-2E8F1A6B3C4D"


def guid(name):
    return str(uuid.uuid5(NAMESPACE, name)).upper()


def ident(prefix, path):
    return prefix + "_" + "".join(c if c.isalnum() else "_" for c in path)


lines = []
components = []


def folder(relative, depth):
    pad = "  " * depth
    full = os.path.join(staged, relative)
    for name in sorted(os.listdir(full)):
        path = os.path.join(relative, name) if relative else name
        if os.path.isdir(os.path.join(staged, path)):
            lines.append('%s<Directory Id=%s Name=%s>' % (pad, quoteattr(ident("dir", path)), quoteattr(name)))
            folder(path, depth + 1)
            lines.append("%s</Directory>" % pad)
            continue
        component = ident("c", path)
        components.append(component)
        lines.append('%s<Component Id=%s Guid="%s">' % (pad, quoteattr(component), guid(path)))
        lines.append('%s  <File Id=%s Source=%s KeyPath="yes"/>'
                     % (pad, quoteattr(ident("f", path)), quoteattr(path)))
        lines.append("%s</Component>" % pad)


folder("", 5)
files = "\n".join(lines)
refs = "\n".join('      <ComponentRef Id=%s/>' % quoteattr(c) for c in components)
program = quoteattr("dovirar.exe")

with open(output, "w") as out:
    out.write(f"""<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{guid('product ' + version)}" Name="dovirar" Version="{version}" Language="1033"
           Manufacturer="dovirar developers" UpgradeCode="{UPGRADE_CODE}">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"
             Description="dovirar {version}: exercise a serial line by hand"/>
    <Media Id="1" Cabinet="dovirar.cab" EmbedCab="yes"/>
    <MajorUpgrade DowngradeErrorMessage="A newer dovirar is installed already."/>
    <Icon Id="dovirar.exe" SourceFile={program}/>
    <Property Id="ARPPRODUCTICON" Value="dovirar.exe"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="INSTALLDIR" Name="dovirar">
{files}
        </Directory>
      </Directory>
      <Directory Id="ProgramMenuFolder">
        <Component Id="StartMenuEntry" Guid="{guid('start menu entry')}">
          <Shortcut Id="dovirarShortcut" Name="ZOR Test (dovirar)" Description="Exercise a serial line by hand"
                    Target="[INSTALLDIR]dovirar.exe" WorkingDirectory="INSTALLDIR" Icon="dovirar.exe"/>
          <RegistryValue Root="HKLM" Key="Software\\dovirar" Name="StartMenuEntry" Type="integer" Value="1"
                         KeyPath="yes"/>
        </Component>
      </Directory>
    </Directory>
    <Feature Id="Program" Level="1">
{refs}
      <ComponentRef Id="StartMenuEntry"/>
    </Feature>
  </Product>
</Wix>
""")
