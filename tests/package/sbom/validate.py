# python3 validate.py SCHEMA_DIR FILE: checks FILE against CycloneDX's JSON schema of version 1.5,
# as python3's jsonschema (Debian: python3-jsonschema) reads it, a validator apart from the
# CycloneDX project's own (validate.mjs): SCHEMA_DIR holds bom-1.5.SNAPSHOT.schema.json and the
# schemas it refers to (spdx, jsf), as the CycloneDX library brings them. Prints what is wrong,
# and exits 1, where it is not valid.
import json
import pathlib
import sys

import jsonschema

schemas = pathlib.Path(sys.argv[1])
document = json.loads(pathlib.Path(sys.argv[2]).read_text())
bom = json.loads((schemas / "bom-1.5.SNAPSHOT.schema.json").read_text())
store = {}
for name in ("spdx.SNAPSHOT.schema.json", "jsf-0.82.SNAPSHOT.schema.json"):
    schema = json.loads((schemas / name).read_text())
    # bom's $ref names each by its file's name, beside bom's own $id.
    store["http://cyclonedx.org/schema/" + name] = schema
    if "$id" in schema:
        store[schema["$id"]] = schema
resolver = jsonschema.RefResolver.from_schema(bom, store=store)
validator = jsonschema.Draft7Validator(bom, resolver=resolver,
                                       format_checker=jsonschema.FormatChecker())
errors = sorted(validator.iter_errors(document), key=lambda error: list(error.path))
for error in errors:
    print(f"{sys.argv[2]}: at {'/'.join(str(p) for p in error.path)}: {error.message}")
if errors:
    sys.exit(1)
print(f"{sys.argv[2]}: valid against CycloneDX's 1.5 schema")
