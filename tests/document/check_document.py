#!/usr/bin/env python3
"""Independent check of a native document written by our code.

Reads the file with Python's plistlib (a separate binary plist reader):
  * a binary plist whose root is a dictionary with only the document keys,
    "QBArchiveControllerKey" (data) and "imageSize" (text "{W, H}") always,
    "thumbnail" (TIFF data), "QBArchiveOriginalImageKey" (data) and
    "QBArchiveExtentionKey" (text) when present, the thumbnail exactly when
    the size is not "{0, 0}";
  * the stack's bytes are a keyed archive ("$archiver", "$version", "$top")
    whose root is a QBLayerController with "_layers" (an array of QBLayer),
    each layer with a QBMask under "_mask", and a QBCropDescription under
    "_cropDescription";
  * the whole archive passes check_archive.py (every UID in range, class
    entries well formed).
With --original FILE the stored image bytes must equal the file's.
Exit status 0 when everything holds, 1 otherwise (with the reasons).
"""
import os
import plistlib
import re
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "archive"))
import check_archive  # noqa: E402

KEYS = {
    "QBArchiveControllerKey": bytes,
    "imageSize": str,
    "thumbnail": bytes,
    "QBArchiveOriginalImageKey": bytes,
    "QBArchiveExtentionKey": str,
}


def main(argv):
    if len(argv) < 2:
        print("usage: check_document.py FILE [--original FILE]", file=sys.stderr)
        return 2
    path = argv[1]
    original = argv[argv.index("--original") + 1] if "--original" in argv[2:-1] else None
    errors = []

    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"bplist00"):
        errors.append("not a binary plist")
    root = plistlib.loads(data, fmt=plistlib.FMT_BINARY)
    if not isinstance(root, dict):
        print("check_document: the root is not a dictionary", file=sys.stderr)
        return 1
    for key, value in root.items():
        if key not in KEYS:
            errors.append("unknown key %r" % key)
        elif not isinstance(value, KEYS[key]):
            errors.append("%s is a %s" % (key, type(value).__name__))
    for key in ("QBArchiveControllerKey", "imageSize"):
        if key not in root:
            errors.append("no %s" % key)
    size = root.get("imageSize", "")
    if not re.fullmatch(r"\{\d+, \d+\}", str(size)):
        errors.append("imageSize is %r" % size)
    if ("thumbnail" in root) != (size != "{0, 0}"):
        errors.append("thumbnail present: %s, imageSize %s" % ("thumbnail" in root, size))
    if "thumbnail" in root and root["thumbnail"][:4] not in (b"II*\0", b"MM\0*"):
        errors.append("the thumbnail is not a TIFF")
    if "QBArchiveExtentionKey" in root and not re.fullmatch(r"[A-Za-z0-9]{0,16}", root["QBArchiveExtentionKey"]):
        errors.append("extension %r" % root["QBArchiveExtentionKey"])
    if original is not None:
        with open(original, "rb") as f:
            if root.get("QBArchiveOriginalImageKey") != f.read():
                errors.append("the stored image differs from %s" % original)

    archive = root.get("QBArchiveControllerKey", b"")
    stack = plistlib.loads(archive, fmt=plistlib.FMT_BINARY) if archive.startswith(b"bplist00") else {}
    if stack.get("$archiver") != "NSKeyedArchiver":
        errors.append("the stack's $archiver is %r" % stack.get("$archiver"))
    objects = stack.get("$objects", [])

    def deref(value):
        if isinstance(value, plistlib.UID) and 0 <= value.data < len(objects):
            return objects[value.data]
        return None

    def class_of(obj):
        entry = deref(obj.get("$class")) if isinstance(obj, dict) else None
        return entry.get("$classname") if isinstance(entry, dict) else None

    controller = deref(stack.get("$top", {}).get("root"))
    if class_of(controller) != "QBLayerController":
        errors.append("the root is a %r" % class_of(controller))
        controller = {}
    layers = deref(controller.get("_layers"))
    if class_of(layers) not in ("NSArray", "NSMutableArray"):
        errors.append("_layers is a %r" % class_of(layers))
        layers = {}
    members = [deref(u) for u in layers.get("NS.objects", [])]
    if not members:
        errors.append("no layers")
    for i, layer in enumerate(members):
        if class_of(layer) != "QBLayer":
            errors.append("layer %d is a %r" % (i, class_of(layer)))
        elif class_of(deref(layer.get("_mask"))) != "QBMask":
            errors.append("layer %d has no QBMask" % i)
    if class_of(deref(controller.get("_cropDescription"))) != "QBCropDescription":
        errors.append("no QBCropDescription")

    with tempfile.NamedTemporaryFile(suffix=".archive", delete=False) as f:
        f.write(archive)
        inner = f.name
    try:
        if check_archive.main(["check_archive.py", inner, "--expect-class", "QBLayerController",
                               "--expect-class", "QBLayer", "--expect-class", "QBMask",
                               "--expect-class", "QBCropDescription"]) != 0:
            errors.append("the stack's archive fails check_archive")
    finally:
        os.unlink(inner)

    for e in errors:
        print("check_document: " + e, file=sys.stderr)
    if not errors:
        print("check_document: %s OK (%d layers, %s)" % (path, len(members), size))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
