#!/usr/bin/env python3
"""Checks an Office package that went through a stand-in engine against its source.

    office_roundtrip_check.py identity|upper SOURCE OUTPUT

identity: every entry of the output must hold the bytes of the source's entry.
upper: the entries must be the same; parts that are not XML must be byte for byte the same; XML
parts must keep every element, attribute (an added xml:space on a text element aside) and the text
outside text elements, and the text of the text elements (w:t, a:t, t), joined over the whole part,
must be the source's text, up to the letter case of ASCII letters.
Prints "ok" or one line per difference, and exits with 1 when there is any.
"""

import sys
import zipfile
import xml.etree.ElementTree as ET

TEXT_NAMESPACES = {
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
    "http://schemas.openxmlformats.org/drawingml/2006/main",
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
    "http://purl.oclc.org/ooxml/wordprocessingml/main",
    "http://purl.oclc.org/ooxml/drawingml/main",
    "http://purl.oclc.org/ooxml/spreadsheetml/main",
}


SPACE = "{http://www.w3.org/XML/1998/namespace}space"


def is_text_element(element):
    if not element.tag.startswith("{"):
        return False
    uri, local = element.tag[1:].split("}", 1)
    return local == "t" and uri in TEXT_NAMESPACES


def upper_ascii(text):
    return "".join(c.upper() if "a" <= c <= "z" else c for c in text)


def compare_trees(name, source, output, problems, texts):
    """Walks both trees side by side; collects the text elements' texts into `texts`."""
    output_attributes = dict(output.attrib)
    if is_text_element(source) and SPACE not in source.attrib:
        output_attributes.pop(SPACE, None)  # a translation may need its spaces kept
    if source.tag != output.tag or source.attrib != output_attributes:
        problems.append(f"{name}: element {source.tag} {source.attrib} became {output.tag} {output.attrib}")
        return
    if is_text_element(source):
        texts[0].append(source.text or "")
        texts[1].append(output.text or "")
    elif (source.text or "") != (output.text or ""):
        problems.append(f"{name}: text of {source.tag} {source.text!r} became {output.text!r}")
    if (source.tail or "") != (output.tail or ""):
        problems.append(f"{name}: text after {source.tag} changed")
    if len(source) != len(output):
        problems.append(f"{name}: {source.tag} has {len(source)} children, now {len(output)}")
        return
    for a, b in zip(source, output):
        compare_trees(name, a, b, problems, texts)


def first_difference(a, b):
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return f"at {at}: {a[max(0, at - 60):at + 60]!r} / {b[max(0, at - 60):at + 60]!r}"


def check(mode, source_path, output_path):
    problems = []
    with zipfile.ZipFile(source_path) as source, zipfile.ZipFile(output_path) as output:
        source_names = {i.filename for i in source.infolist() if not i.filename.endswith("/")}
        output_names = set(output.namelist())
        if source_names != output_names:
            problems.append(f"entries differ: {sorted(source_names ^ output_names)}")
        for name in sorted(source_names & output_names):
            before, after = source.read(name), output.read(name)
            if before == after:
                continue
            if not name.endswith((".xml", ".rels")):
                problems.append(f"{name}: bytes differ {first_difference(before, after)}")
                continue
            if mode == "identity":
                problems.append(f"{name}: rewritten")
            texts = ([], [])
            try:
                compare_trees(name, ET.fromstring(before), ET.fromstring(after), problems, texts)
            except ET.ParseError as error:
                problems.append(f"{name}: does not parse: {error}")
                continue
            expected, got = "".join(texts[0]), "".join(texts[1])
            if mode == "upper":
                # What the engine keeps as it is (addresses, numbers) keeps its letter case.
                expected, got = upper_ascii(expected), upper_ascii(got)
                if expected == got and texts[0] == texts[1]:
                    problems.append(f"{name}: rewritten, but no text changed")
            if expected != got:
                problems.append(f"{name}: text {first_difference(expected, got)}")
    return problems


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("identity", "upper"):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    problems = check(*sys.argv[1:])
    for problem in problems:
        print(problem)
    if not problems:
        print("ok")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
