#!/usr/bin/env python3
"""Checks that real code and configuration files survive the stand-in translations.

For every given file that parses as it is, runs stand_in_translate with both stand-in models and
reports the files whose identity output differs from the source, the files whose upper-cased
output no longer parses, and the YAML and TOML files whose upper-cased output parses into another
shape (other keys, other lengths of lists). Python is checked with ast, TOML with tomllib, YAML with PyYAML, and
JavaScript/TypeScript with the TypeScript compiler's parser, which is looked for in the
node_modules folder given by TYPESCRIPT_DIR (for example after `npm install typescript@5` in a
scratch folder).

    code_roundtrip_check.py BUILD_DIR FILE...
"""

import ast
import difflib
import json
import os
import subprocess
import sys
import tempfile
import tomllib

import yaml

SCRIPT_KINDS = {".js", ".jsx", ".ts", ".tsx"}

TS_CHECK = r"""
const ts = require(process.env.TYPESCRIPT_DIR + '/typescript');
const fs = require('fs');
const result = {};
for (const file of JSON.parse(fs.readFileSync(0, 'utf8'))) {
  const kind = file.logical.endsWith('x') ? (file.logical.endsWith('.tsx') ? ts.ScriptKind.TSX : ts.ScriptKind.JSX)
             : (file.logical.endsWith('.ts') ? ts.ScriptKind.TS : ts.ScriptKind.JS);
  const source = ts.createSourceFile(file.logical, fs.readFileSync(file.path, 'utf8'),
                                     ts.ScriptTarget.Latest, true, kind);
  const errors = source.parseDiagnostics.map(d => {
    const at = source.getLineAndCharacterOfPosition(d.start || 0);
    return (at.line + 1) + ': ' + ts.flattenDiagnosticMessageText(d.messageText, ' ');
  });
  result[file.path] = errors.slice(0, 3);
}
process.stdout.write(JSON.stringify(result));
"""


def kind_of(path):
    name = os.path.basename(path).lower()
    return ".env" if name == ".env" else os.path.splitext(name)[1]


def script_errors(pairs):
    """Parse errors of each (path, logical name) pair, by the TypeScript parser."""
    if not pairs:
        return {}
    files = json.dumps([{"path": p, "logical": logical} for p, logical in pairs])
    done = subprocess.run(["node", "-e", TS_CHECK], input=files, capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def shape(value):
    """The keys and list lengths of a parsed document, its scalars left out."""
    if isinstance(value, dict):
        return {str(key): shape(item) for key, item in value.items()}
    if isinstance(value, list):
        return [shape(item) for item in value]
    return None


def document_shape(path, kind):
    with open(path, encoding="utf-8") as stream:
        text = stream.read()
    if kind == ".toml":
        return shape(tomllib.loads(text))
    return [shape(document) for document in yaml.load_all(text, Loader=yaml.BaseLoader)]


def parse_error(path, kind):
    """The parse error of a non-script file, or None when it parses."""
    try:
        with open(path, "rb") as stream:
            data = stream.read()
        text = data.decode("utf-8")
        if kind == ".py":
            ast.parse(data)
        elif kind == ".toml":
            tomllib.loads(text)
        elif kind in (".yaml", ".yml"):
            list(yaml.compose_all(text, Loader=yaml.SafeLoader))
        return None
    except Exception as error:  # every parser has its own error types
        return str(error).splitlines()[0] if str(error) else type(error).__name__


def run_stand_in(build_dir, mode, out_dir, files):
    tool = os.path.join(build_dir, "bin", "stand_in_translate")
    done = subprocess.run([tool, mode, out_dir, *files], capture_output=True, text=True)
    outputs = {}
    for line in done.stdout.splitlines():
        status, source, rest = line.split(" ", 2)
        outputs[source] = rest if status == "ok" else None
        if status != "ok":
            print(f"FAILED {mode} {source}: {rest}")
    return outputs


def main():
    build_dir, files = sys.argv[1], sys.argv[2:]
    scripts = [(f, f) for f in files if kind_of(f) in SCRIPT_KINDS]
    original_script_errors = script_errors(scripts)
    parsing = [f for f in files
               if (original_script_errors.get(f) == [] if kind_of(f) in SCRIPT_KINDS
                   else parse_error(f, kind_of(f)) is None)]
    print(f"{len(parsing)} of {len(files)} files parse as they are")

    with tempfile.TemporaryDirectory() as scratch:
        identity = run_stand_in(build_dir, "identity", os.path.join(scratch, "identity"), parsing)
        upper = run_stand_in(build_dir, "upper", os.path.join(scratch, "upper"), parsing)
        changed = 0
        for source in parsing:
            if identity.get(source) is None:
                continue
            with open(source, "rb") as a, open(identity[source], "rb") as b:
                before, after = a.read().replace(b"\r\n", b"\n"), b.read()
            if before != after:
                changed += 1
                diff = difflib.unified_diff(before.decode("utf-8", "replace").splitlines(),
                                            after.decode("utf-8", "replace").splitlines(), lineterm="", n=0)
                print(f"IDENTITY DIFFERS {source}:", *list(diff)[2:6], sep="\n  ")
        outputs = [(upper[f], f) for f in parsing if upper.get(f)]
        upper_script_errors = script_errors([p for p in outputs if kind_of(p[1]) in SCRIPT_KINDS])
        broken = 0
        for output, source in outputs:
            kind = kind_of(source)
            error = (upper_script_errors[output] or None) if kind in SCRIPT_KINDS else parse_error(output, kind)
            if error:
                broken += 1
                print(f"UPPER BREAKS {source}: {error}")
            elif kind in (".toml", ".yaml", ".yml") and document_shape(output, kind) != document_shape(source, kind):
                broken += 1
                print(f"UPPER CHANGES THE SHAPE OF {source}")
        print(f"identity differs: {changed}; upper-cased broken: {broken}; of {len(parsing)}")


if __name__ == "__main__":
    main()
