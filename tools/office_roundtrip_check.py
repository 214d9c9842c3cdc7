#!/usr/bin/env python3
"""Checks an Office package that went through a stand-in engine against its source.

    office_roundtrip_check.py identity|upper SOURCE OUTPUT

identity: every entry of the output must hold the bytes of the source's entry.
upper: the entries must be the same; parts that are not XML must be byte for byte the same; XML
parts must keep every element, attribute (an added xml:space on a text element aside) and the text
outside text elements, and the text of the text elements (w:t, a:t, t), joined over the whole part,
must be the source's text, up to the letter case of ASCII letters. In every paragraph, the words of
each link, field, content control and tracked change must stay inside it, the words around them
outside, and the words on each side of an inline item (a note mark, a picture, a field, a hyphen,
a bookmark or comment boundary, a deletion) on their side, up to letter case; the stored text of a
DrawingML text field must stay as it was. A table column whose name was its header cell's text
must still be named as its header cell reads.
Prints the number of links (w:hyperlink elements, HYPERLINK fields, DrawingML runs with a link) that
have text before and after, then "ok" or one line per difference, and exits with 1 when there is any difference.
"""

import posixpath
import re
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
SPREADSHEET = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
RELATIONSHIP_TYPE_TABLE = "/table"

WORD = {"http://schemas.openxmlformats.org/wordprocessingml/2006/main",
        "http://purl.oclc.org/ooxml/wordprocessingml/main"}
DRAWING = {"http://schemas.openxmlformats.org/drawingml/2006/main",
           "http://purl.oclc.org/ooxml/drawingml/main"}
# Elements inside a Word paragraph whose words belong to them, and the run properties that make a
# DrawingML run a link.
WORD_CONTAINERS = {"hyperlink", "fldSimple", "smartTag", "sdt", "ins", "moveTo", "moveFrom"}
DRAWING_LINKS = {"hlinkClick", "hlinkMouseOver"}
# Elements that stand at one point of a paragraph's text; the words on each side stay there.
WORD_ITEMS = {"footnoteReference", "endnoteReference", "commentReference", "footnoteRef", "endnoteRef",
              "annotationRef", "drawing", "pict", "object", "noBreakHyphen", "softHyphen", "sym", "ptab",
              "bookmarkStart", "bookmarkEnd", "commentRangeStart", "commentRangeEnd", "fldChar"}


def split_tag(element):
    if not isinstance(element.tag, str) or not element.tag.startswith("{"):
        return "", element.tag
    return tuple(element.tag[1:].split("}", 1))


def is_text_element(element):
    uri, local = split_tag(element)
    return local == "t" and uri in TEXT_NAMESPACES


def run_link(run):
    """The link element of a DrawingML run (a:r, a:fld), or None."""
    uri, local = split_tag(run)
    if uri not in DRAWING or local not in ("r", "fld"):
        return None
    for properties in run:
        if split_tag(properties)[1] == "rPr":
            for child in properties:
                if split_tag(child)[1] in DRAWING_LINKS:
                    return child
    return None


class Places:
    """Walks a part in document order and tells, for every text element, the place its words
    belong to: its paragraph, the containers around it, its run's link, the results of the fields
    written over several runs that hold it, and the inline items of its paragraph before it. Also
    collects the links (Word hyperlinks, HYPERLINK fields and DrawingML runs with a link) and the
    stored texts of DrawingML text fields."""

    def __init__(self, root):
        self.texts = {}   # place -> text, in the order places first occur
        self.links = []   # [target, text]
        self.fields = []  # open fields: [begin element, instruction, in result, link entry]
        self.items = {}
        self.field_texts = []
        self.walk(root, None, (), None, None)

    def walk(self, element, paragraph, containers, run_link_element, link):
        uri, local = split_tag(element)
        if local == "p" and (uri in WORD or uri in DRAWING):
            # A paragraph inside another one (a text box) has words of its own.
            paragraph, containers, run_link_element, link = element, (), None, None
            self.items[id(paragraph)] = 0
        elif uri in WORD and local == "hyperlink":
            link = [sorted(element.attrib.items()), ""]
            self.links.append(link)
        if paragraph is not None and element is not paragraph and (
                (uri in WORD and (local in WORD_ITEMS or local in WORD_CONTAINERS or
                                  (local == "del" and len(element)))) or
                (uri in DRAWING and local == "fld")):
            self.items[id(paragraph)] += 1
        if uri in DRAWING and local == "fld":
            self.field_texts.append("".join(t.text or "" for t in element.iter() if is_text_element(t)))
            return
        if uri in WORD and local in WORD_CONTAINERS and paragraph is not None:
            containers = containers + (element,)
        if (own_link := run_link(element)) is not None:
            run_link_element = own_link
            link = [sorted(own_link.attrib.items()), ""]
            self.links.append(link)
        if uri in WORD and local == "fldChar":
            self.take_field_mark(element)
        if uri in WORD and local == "instrText" and self.fields and not self.fields[-1][2]:
            self.fields[-1][1] += element.text or ""
        if is_text_element(element) and paragraph is not None:
            text = element.text or ""
            shown = tuple(id(field[0]) for field in self.fields if field[2])
            key = (id(paragraph), tuple(id(c) for c in containers), shown, self.items[id(paragraph)],
                   ET.tostring(run_link_element) if run_link_element is not None else b"")
            self.texts[key] = self.texts.get(key, "") + text
            for entry in [link] + [field[3] for field in self.fields if field[2]]:
                if entry is not None:
                    entry[1] += text
        for child in element:
            self.walk(child, paragraph, containers, run_link_element, link)

    def take_field_mark(self, mark):
        kind = next((value for name, value in mark.attrib.items() if name.endswith("fldCharType")), "")
        if kind == "begin":
            self.fields.append([mark, "", False, None])
        elif kind == "separate" and self.fields:
            field = self.fields[-1]
            field[2] = True
            if field[1].split()[:1] == ["HYPERLINK"]:
                field[3] = [field[1].strip(), ""]
                self.links.append(field[3])
        elif kind == "end" and self.fields:
            self.fields.pop()


def compare_places(name, source, output, problems):
    was, now = Places(source), Places(output)
    if was.field_texts != now.field_texts:
        problems.append(f"{name}: the stored texts of text fields changed")
    before, after = list(was.texts.values()), list(now.texts.values())
    if len(before) != len(after):
        problems.append(f"{name}: {len(before)} places of text in paragraphs became {len(after)}")
        return
    for was, now in zip(before, after):
        if upper_ascii(was) != upper_ascii(now):
            problems.append(f"{name}: words moved across a container or an inline item: {was!r} became {now!r}")


def upper_ascii(text):
    return "".join(c.upper() if "a" <= c <= "z" else c for c in text)


def compare_trees(name, source, output, problems, texts):
    """Walks both trees side by side; collects the text elements' texts into `texts`."""
    output_attributes = dict(output.attrib)
    if is_text_element(source) and SPACE not in source.attrib:
        output_attributes.pop(SPACE, None)  # a translation may need its spaces kept
    if split_tag(source) == (SPREADSHEET, "tableColumn") and "name" in source.attrib:
        # A column takes the text of its translated header (check_tables holds them together), so
        # its name counts as text.
        texts[0].append(source.attrib["name"])
        texts[1].append(output_attributes.pop("name", ""))
        output_attributes["name"] = source.attrib["name"]
    if source.tag != output.tag or source.attrib != output_attributes:
        problems.append(f"{name}: element {source.tag} {source.attrib} became {output.tag} {output.attrib}")
        return
    if is_text_element(source):
        texts[0].append(source.text or "")
        texts[1].append(output.text or "")
    elif split_tag(source)[1] in FORMULAS and same_formula(source.text or "", output.text or ""):
        # Structured references follow the columns they name (Sales[Unit price]).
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


FORMULAS = {"f", "formula", "formula1", "formula2", "calculatedColumnFormula", "totalsRowFormula", "definedName"}


def same_formula(before, after):
    """Whether two formulas differ at most in the letter case of what stands between brackets."""
    def outside_and_inside(formula):
        parts = re.split(r"(\[[^\[\]]*\])", formula)
        return [part if i % 2 == 0 else upper_ascii(part) for i, part in enumerate(parts)]
    return outside_and_inside(before) == outside_and_inside(after)


def first_difference(a, b):
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return f"at {at}: {a[max(0, at - 60):at + 60]!r} / {b[max(0, at - 60):at + 60]!r}"


def count_links(name, before, after, counts, problems):
    """Adds the part's links with text, before and after, to counts; a link must keep its target."""
    try:
        was, now = Places(ET.fromstring(before)).links, Places(ET.fromstring(after)).links
    except ET.ParseError:
        return
    counts[0] += len(was)
    counts[1] += sum(1 for _, text in was if text.strip())
    counts[2] += sum(1 for _, text in now if text.strip())
    for (attributes, text), (new_attributes, new_text) in zip(was, now):
        if attributes != new_attributes:
            problems.append(f"{name}: the link {attributes} now points to {new_attributes}")
        if text.strip() and not new_text.strip():
            problems.append(f"{name}: the link {attributes} lost its text {text!r}")


def column_name(written):
    """A tableColumn name as its header cell shows it: "_x000A_" escapes decoded."""
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), written)


def cell_place(reference):
    match = re.fullmatch(r"([A-Za-z]+)(\d+)", reference)
    column = 0
    for letter in match.group(1).upper():
        column = column * 26 + ord(letter) - ord("A") + 1
    return column, int(match.group(2))


def table_headers(package):
    """(table part, [(column name, header cell text or None)]) for every table with a header row."""
    names = set(package.namelist())
    shared = []
    if "xl/sharedStrings.xml" in names:
        for item in ET.fromstring(package.read("xl/sharedStrings.xml")).findall(f"{{{SPREADSHEET}}}si"):
            shared.append("".join(t.text or "" for t in item.iter(f"{{{SPREADSHEET}}}t")
                                  if not any(t in list(rph.iter()) for rph in item.findall(f"{{{SPREADSHEET}}}rPh"))))
    result = []
    for sheet in sorted(n for n in names if re.fullmatch(r"xl/worksheets/sheet\d+\.xml", n)):
        rels = f"xl/worksheets/_rels/{sheet.rsplit('/', 1)[1]}.rels"
        if rels not in names:
            continue
        cells = {}
        for cell in ET.fromstring(package.read(sheet)).iter(f"{{{SPREADSHEET}}}c"):
            if "r" not in cell.attrib:
                continue
            kind, value = cell.get("t"), cell.find(f"{{{SPREADSHEET}}}v")
            if kind == "s" and value is not None and (value.text or "").isdigit():
                cells[cell_place(cell.get("r"))] = shared[int(value.text)]
            elif kind == "inlineStr":
                cells[cell_place(cell.get("r"))] = "".join(t.text or "" for t in cell.iter(f"{{{SPREADSHEET}}}t"))
        for rel in ET.fromstring(package.read(rels)):
            if not rel.get("Type", "").endswith(RELATIONSHIP_TYPE_TABLE):
                continue
            part = posixpath.normpath(posixpath.join("xl/worksheets", rel.get("Target", "")))
            if part not in names:
                continue
            table = ET.fromstring(package.read(part))
            if table.get("headerRowCount") == "0":
                continue
            first = cell_place(table.get("ref").split(":")[0])
            columns = table.findall(f"{{{SPREADSHEET}}}tableColumns/{{{SPREADSHEET}}}tableColumn")
            result.append((part, [(column_name(c.get("name", "")), cells.get((first[0] + i, first[1])))
                                  for i, c in enumerate(columns)]))
    return result


def check_tables(source, output, problems):
    """Every table column whose name was its header cell's text in the source still is."""
    for (part, before), (_, after) in zip(table_headers(source), table_headers(output)):
        for (name, header), (new_name, new_header) in zip(before, after):
            if header == name and new_header != new_name:
                problems.append(f"{part}: the column {new_name!r} is headed {new_header!r}")


def check(mode, source_path, output_path, counts):
    problems = []
    with zipfile.ZipFile(source_path) as source, zipfile.ZipFile(output_path) as output:
        source_names = {i.filename for i in source.infolist() if not i.filename.endswith("/")}
        output_names = set(output.namelist())
        if source_names != output_names:
            problems.append(f"entries differ: {sorted(source_names ^ output_names)}")
        for name in sorted(source_names & output_names):
            before, after = source.read(name), output.read(name)
            if name.endswith(".xml"):
                count_links(name, before, after, counts, problems)
            if before == after:
                continue
            if not name.endswith((".xml", ".rels")):
                problems.append(f"{name}: bytes differ {first_difference(before, after)}")
                continue
            if mode == "identity":
                problems.append(f"{name}: rewritten")
            texts = ([], [])
            try:
                source_root, output_root = ET.fromstring(before), ET.fromstring(after)
                compare_trees(name, source_root, output_root, problems, texts)
                if mode == "upper":
                    compare_places(name, source_root, output_root, problems)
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
        if any(name.startswith("xl/tables/") for name in source_names):
            try:
                check_tables(source, output, problems)
            except (ET.ParseError, KeyError, AttributeError) as error:
                problems.append(f"the tables cannot be checked: {error!r}")
    return problems


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("identity", "upper"):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    counts = [0, 0, 0]
    problems = check(*sys.argv[1:], counts)
    print(f"links: {counts[0]}, with text before: {counts[1]}, after: {counts[2]}")
    for problem in problems:
        print(problem)
    if not problems:
        print("ok")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
