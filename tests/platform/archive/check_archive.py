#!/usr/bin/env python3
"""Independent check of a keyed archive written by our code.

Reads the file with Python's plistlib (a separate binary plist implementation)
and walks the whole object table:
  * "$archiver" is "NSKeyedArchiver", "$version" is 100000,
  * "$top" holds "root" as a UID, "$objects"[0] is "$null",
  * every UID anywhere is within "$objects",
  * every "$class" points at a {"$classname": str, "$classes": [str, ...]}
    entry whose chain starts with the name and ends with "NSObject",
  * there is one class entry per class name,
  * containers have the expected keys, point values the expected form.
Exit status 0 when everything holds, 1 otherwise (with the reasons).
"""
import plistlib
import sys


def main(argv):
    if len(argv) < 2:
        print("usage: check_archive.py FILE [--expect-class NAME ...]", file=sys.stderr)
        return 2
    path = argv[1]
    expected = [argv[i + 1] for i in range(2, len(argv) - 1) if argv[i] == "--expect-class"]
    errors = []

    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"bplist00"):
        errors.append("not a binary plist")
    root = plistlib.loads(data, fmt=plistlib.FMT_BINARY)

    if root.get("$archiver") != "NSKeyedArchiver":
        errors.append("$archiver is %r" % root.get("$archiver"))
    if root.get("$version") != 100000:
        errors.append("$version is %r" % root.get("$version"))
    objects = root.get("$objects")
    if not isinstance(objects, list) or not objects:
        errors.append("$objects missing")
        objects = ["$null"]
    if objects[0] != "$null":
        errors.append("$objects[0] is %r" % objects[0])
    top = root.get("$top")
    if not isinstance(top, dict) or not isinstance(top.get("root"), plistlib.UID):
        errors.append("$top has no root UID")

    def check_uid(value, where):
        if not isinstance(value, plistlib.UID):
            errors.append("%s: not a UID (%r)" % (where, value))
            return None
        if not 0 <= value.data < len(objects):
            errors.append("%s: UID %d out of range" % (where, value.data))
            return None
        return value.data

    def walk(value, where):
        if isinstance(value, plistlib.UID):
            check_uid(value, where)
        elif isinstance(value, dict):
            for k, v in value.items():
                walk(v, "%s.%s" % (where, k))
        elif isinstance(value, list):
            for i, v in enumerate(value):
                walk(v, "%s[%d]" % (where, i))
        elif isinstance(value, float):
            if value != value or value in (float("inf"), float("-inf")):
                errors.append("%s: non-finite real" % where)

    walk(top, "$top")
    class_entries = {}
    seen_classes = set()
    for index, obj in enumerate(objects):
        where = "$objects[%d]" % index
        walk(obj, where)
        if not isinstance(obj, dict):
            continue
        if "$classname" in obj:
            name = obj["$classname"]
            chain = obj.get("$classes")
            if not isinstance(name, str):
                errors.append("%s: $classname not a string" % where)
                continue
            if not isinstance(chain, list) or not chain or not all(isinstance(c, str) for c in chain):
                errors.append("%s: bad $classes" % where)
            elif chain[0] != name or chain[-1] != "NSObject":
                errors.append("%s: chain %r does not run from %s to NSObject" % (where, chain, name))
            if name in class_entries:
                errors.append("%s: second class entry for %s" % (where, name))
            class_entries[name] = index
            continue
        cls = check_uid(obj.get("$class"), where + ".$class")
        if cls is None:
            continue
        entry = objects[cls]
        if not isinstance(entry, dict) or "$classname" not in entry:
            errors.append("%s: $class does not point at a class entry" % where)
            continue
        name = entry["$classname"]
        seen_classes.add(name)
        if name in ("NSArray", "NSMutableArray"):
            if not isinstance(obj.get("NS.objects"), list):
                errors.append("%s: array without NS.objects" % where)
        elif name in ("NSDictionary", "NSMutableDictionary"):
            keys, values = obj.get("NS.keys"), obj.get("NS.objects")
            if not isinstance(keys, list) or not isinstance(values, list) or len(keys) != len(values):
                errors.append("%s: dictionary keys and objects disagree" % where)
            else:
                names = []
                for k in keys:
                    u = check_uid(k, where + ".NS.keys")
                    if u is not None:
                        names.append(objects[u])
                if names != sorted(names):
                    errors.append("%s: dictionary keys not sorted" % where)
        elif name == "NSValue":
            if obj.get("NS.special") != 1:
                errors.append("%s: NS.special is %r" % (where, obj.get("NS.special")))
            u = check_uid(obj.get("NS.pointval"), where + ".NS.pointval")
            if u is not None and not (isinstance(objects[u], str) and objects[u].startswith("{")):
                errors.append("%s: NS.pointval is not a point string" % where)

    for name in expected:
        if name not in seen_classes:
            errors.append("no instance of %s" % name)

    for e in errors:
        print("check_archive: " + e, file=sys.stderr)
    if not errors:
        print("check_archive: %s OK (%d objects, classes: %s)" % (path, len(objects), ", ".join(sorted(class_entries))))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
