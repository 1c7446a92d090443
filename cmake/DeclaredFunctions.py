"""Lists the functions that headers declare out of line and a shared library does not export.

Reads clang's JSON dump of a translation unit that includes the headers (-Xclang -ast-dump=json, filtered to
the kit's names) and the library's dynamic symbols (nm -D --defined-only --format=posix). A function needs an
exported symbol when a host calling it has no definition of its own to compile: it is declared, not defined,
in the headers, and is not inline, constexpr, deleted, defaulted, pure or a template (a template's code is
the host's). Names are compared mangled, as clang mangles each declaration.

Usage: python3 DeclaredFunctions.py DUMP SYMBOLS; prints the missing ones, demangled, and exits 1 if any.
"""
import json
import shutil
import subprocess
import sys

FUNCTIONS = {"FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl", "CXXConversionDecl"}
# Templates are compiled by the host; what is declared inside them is not looked at.
TEMPLATES = {"ClassTemplateDecl", "ClassTemplatePartialSpecializationDecl", "FunctionTemplateDecl",
             "VarTemplateDecl", "TypeAliasTemplateDecl", "ConceptDecl"}
BODIES = {"CompoundStmt", "CXXTryStmt"}
# Nothing of these is a host's to call.
PRIVATE_NAMESPACES = {"", "detail"}


def dumped_declarations(path):
    """The top-level objects of a filtered dump, which clang writes one after another."""
    with open(path, encoding="utf-8") as file:
        text = file.read()
    decoder = json.JSONDecoder()
    at = 0
    while True:
        while at < len(text) and text[at].isspace():
            at += 1
        if at >= len(text):
            return
        node, at = decoder.raw_decode(text, at)
        yield node


def has_definition_here(node):
    return (node.get("isImplicit") or node.get("inline") or node.get("constexpr") or node.get("consteval")
            or node.get("explicitlyDeleted") or node.get("explicitlyDefaulted") or node.get("pure")
            or (node["kind"] == "FunctionDecl" and node.get("storageClass") == "static")
            or any(child.get("kind") in BODIES for child in node.get("inner", [])))


def declared_functions(roots):
    """The mangled names of the functions that only the library can define."""
    declared = set()
    defined = set()
    stack = list(roots)
    while stack:
        node = stack.pop()
        kind = node.get("kind")
        if kind in TEMPLATES:
            continue
        if kind == "NamespaceDecl" and node.get("name", "") in PRIVATE_NAMESPACES:
            continue
        if kind in FUNCTIONS:
            name = node.get("mangledName")
            if name:
                (defined if has_definition_here(node) else declared).add(name)
            continue  # what a function's body declares is its own
        stack.extend(node.get("inner", []))
    return declared - defined


def exported_symbols(path):
    with open(path, encoding="utf-8") as file:
        # posix format: "name type value size"; only the name matters, without a version.
        return {line.split()[0].split("@")[0] for line in file if line.strip()}


def demangled(names):
    if not shutil.which("c++filt"):
        return names
    result = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=False)
    return result.stdout.splitlines() if result.returncode == 0 else names


def main(dump, symbols):
    declared = declared_functions(dumped_declarations(dump))
    if not declared:
        print(f"{dump} declares no function: the headers were not read")
        return 1
    missing = sorted(declared - exported_symbols(symbols))
    if missing:
        print(f"{len(missing)} of the {len(declared)} functions that the headers declare are not exported:")
        for name in demangled(missing):
            print(f"  {name}")
        return 1
    print(f"all {len(declared)} functions that the headers declare out of line are exported")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
