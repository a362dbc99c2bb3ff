#!/usr/bin/env python3
"""Checks the winget and scoop manifests that packaging/manifests.cmake made.

Usage: check_manifests.py MANIFESTS_DIR MSI ZIP VERSION

Each winget file must be YAML of its manifest type with the fields winget
requires, all three naming one package and version; the installer manifest
must give the MSI's SHA-256 and the ProductCode and UpgradeCode the MSI
itself holds (read with msiinfo). The scoop manifest must be JSON with the
fields scoop requires and the ZIP's SHA-256. Prints every fault and exits 1
if there is one.
"""
import hashlib
import json
import os
import subprocess
import sys

import yaml

faults = []


def fault(where, what):
    faults.append(f"{where}: {what}")


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def msi_properties(msi):
    table = subprocess.run(["msiinfo", "export", msi, "Property"], check=True,
                           capture_output=True, text=True).stdout
    # Three header lines, then "name<TAB>value" rows.
    rows = [line.split("\t", 1) for line in table.splitlines()[3:] if "\t" in line]
    return {name: value for name, value in rows}


def require(where, document, fields):
    for field in fields:
        if document.get(field) in (None, "", []):
            fault(where, f"no {field}")


def check_winget(directory, msi, version):
    # ManifestType, then the fields winget's schema 1.6 requires of it.
    required = {
        "Zoruzi.Zoruzi.yaml": ("version", ["DefaultLocale"]),
        "Zoruzi.Zoruzi.installer.yaml": ("installer", ["Installers"]),
        "Zoruzi.Zoruzi.locale.en-US.yaml": (
            "defaultLocale",
            ["PackageLocale", "Publisher", "PackageName", "License", "ShortDescription"]),
    }
    found = sorted(os.listdir(directory)) if os.path.isdir(directory) else []
    if found != sorted(required):
        fault(directory, f"holds {found}, not {sorted(required)}")
    documents = {}
    for name, (kind, fields) in required.items():
        path = os.path.join(directory, name)
        try:
            with open(path, encoding="utf-8") as f:
                document = yaml.safe_load(f)
        except (OSError, yaml.YAMLError) as error:
            fault(name, f"not YAML: {error}")
            continue
        if not isinstance(document, dict):
            fault(name, "not a mapping")
            continue
        documents[name] = document
        require(name, document, ["PackageIdentifier", "PackageVersion", "ManifestType",
                                 "ManifestVersion"] + fields)
        if document.get("ManifestType") != kind:
            fault(name, f"ManifestType {document.get('ManifestType')!r}, not {kind!r}")
        if document.get("PackageIdentifier") != "Zoruzi.Zoruzi":
            fault(name, f"PackageIdentifier {document.get('PackageIdentifier')!r}")
        if str(document.get("PackageVersion")) != version:
            fault(name, f"PackageVersion {document.get('PackageVersion')!r}, not {version}")
        if document.get("ManifestVersion") != "1.6.0":
            fault(name, f"ManifestVersion {document.get('ManifestVersion')!r}")

    installer = documents.get("Zoruzi.Zoruzi.installer.yaml")
    if installer:
        properties = msi_properties(msi)
        if installer.get("ProductCode") != properties.get("ProductCode"):
            fault("installer", f"ProductCode {installer.get('ProductCode')} but the MSI has "
                               f"{properties.get('ProductCode')}")
        entries = installer.get("AppsAndFeaturesEntries") or [{}]
        if entries[0].get("UpgradeCode") != properties.get("UpgradeCode"):
            fault("installer", f"UpgradeCode {entries[0].get('UpgradeCode')} but the MSI has "
                               f"{properties.get('UpgradeCode')}")
        if properties.get("ProductVersion") != version:
            fault("MSI", f"ProductVersion {properties.get('ProductVersion')}, not {version}")
        for index, entry in enumerate(installer.get("Installers") or []):
            where = f"installer {index}"
            require(where, entry, ["Architecture", "InstallerUrl", "InstallerSha256"])
            if entry.get("InstallerSha256") != sha256(msi).upper():
                fault(where, "InstallerSha256 is not the MSI's SHA-256")
            if not str(entry.get("InstallerUrl", "")).endswith("/" + os.path.basename(msi)):
                fault(where, f"InstallerUrl {entry.get('InstallerUrl')} names another file")
        if not installer.get("InstallerType") and not all(
                entry.get("InstallerType") for entry in installer.get("Installers") or []):
            fault("installer", "no InstallerType")


def check_scoop(path, zip_path, version):
    try:
        with open(path, encoding="utf-8") as f:
            manifest = json.load(f)
    except (OSError, ValueError) as error:
        fault("scoop", f"not JSON: {error}")
        return
    require("scoop", manifest, ["version", "description", "homepage", "license", "bin"])
    if manifest.get("version") != version:
        fault("scoop", f"version {manifest.get('version')!r}, not {version}")
    download = manifest.get("architecture", {}).get("64bit", manifest)
    require("scoop 64bit", download, ["url", "hash"])
    if download.get("hash") != sha256(zip_path):
        fault("scoop", "hash is not the ZIP's SHA-256")
    if not str(download.get("url", "")).endswith("/" + os.path.basename(zip_path)):
        fault("scoop", f"url {download.get('url')} names another file")


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    manifests, msi, zip_path, version = sys.argv[1:]
    check_winget(os.path.join(manifests, "winget/manifests/z/Zoruzi/Zoruzi", version), msi,
                 version)
    check_scoop(os.path.join(manifests, "scoop/zoruzi.json"), zip_path, version)
    for line in faults:
        print(line)
    if faults:
        sys.exit(1)
    print("winget and scoop manifests: valid, with the packages' SHA-256 and the MSI's codes")


if __name__ == "__main__":
    main()
