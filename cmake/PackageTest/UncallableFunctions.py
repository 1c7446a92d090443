"""Lists the functions that headers offer a host but that it cannot call: one that takes or gives, by value or by
reference, a class of the kit that the headers only declare (its definition lives in a header that is not
installed), so that a host can neither make the argument nor receive the result.

Reads clang's JSON dump of a translation unit that includes the headers (-Xclang -ast-dump=json, filtered to the
kit's names), as DeclaredFunctions.py beside CheckDeclaredExports.cmake does. A function counts when a host can
reach it: it is not private, nor a member of a private class, nor in a detail namespace, nor a template (a
template's code is checked where a host uses it). Protected members count: a host may derive from the class.

Usage: python3 UncallableFunctions.py DUMP; prints the uncallable ones with the type at fault and exits 1 if any.
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from DeclaredFunctions import PRIVATE_NAMESPACES, dumped_declarations  # noqa: E402

FUNCTIONS = {"FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl", "CXXConversionDecl"}
RECORDS = {"CXXRecordDecl", "ClassTemplateSpecializationDecl"}
# Names a host can use whole without a class definition.
NAMED_TYPES = {"EnumDecl", "TypedefDecl", "TypeAliasDecl"}
# A kit class by value or reference: its qualified name, perhaps const, perhaps followed by & or &&.
KIT_CLASS = re.compile(r"(?:const\s+|volatile\s+)*(orbelan(?:::\w+)+)\s*(?:const\s*)?&{0,2}")


class Surface:
    def __init__(self):
        self.defined = set()  # classes, enumerations and aliases whose whole definition the headers hold
        self.uses = []  # (function, type as written) for each parameter and result of a reachable function

    def walk(self, node, scope, hidden):
        kind = node.get("kind")
        name = node.get("name", "")
        if kind == "NamespaceDecl":
            if name in PRIVATE_NAMESPACES:
                return
            for child in node.get("inner", []):
                self.walk(child, scope + [name], hidden)
        elif kind in RECORDS:
            if node.get("completeDefinition"):
                self.defined.add("::".join(scope + [name]))
            access = "private" if node.get("tagUsed") == "class" else "public"
            for child in node.get("inner", []):
                if child.get("kind") == "AccessSpecDecl":
                    access = child.get("access", access)
                    continue
                self.walk(child, scope + [name], hidden or child.get("access", access) == "private")
        elif kind in NAMED_TYPES:
            self.defined.add("::".join(scope + [name]))
        elif kind in FUNCTIONS and not hidden and node.get("access") != "private":
            if node.get("explicitlyDeleted"):
                return
            function = "::".join(scope + [name])
            written = node.get("type", {}).get("qualType", "")
            self.uses.append((function, written.split("(", 1)[0].strip()))
            for child in node.get("inner", []):
                if child.get("kind") == "ParmVarDecl":
                    kind_of = child.get("type", {})
                    self.uses.append((function, kind_of.get("desugaredQualType", kind_of.get("qualType", ""))))
        # Anything else (templates, friends, what a function's body declares) is not looked into.


def uncallable(dump):
    surface = Surface()
    for node in dumped_declarations(dump):
        surface.walk(node, [], False)
    found = set()
    for function, written in surface.uses:
        match = KIT_CLASS.fullmatch(written.strip())
        if match and match.group(1) not in surface.defined and "::detail::" not in match.group(1):
            found.add(f"{function}: {written} (only declared)")
    return sorted(found)


def main(dump):
    found = uncallable(dump)
    if found:
        what = "function that the headers offer a host takes or gives" if len(found) == 1 else \
            "functions that the headers offer a host take or give"
        print(f"{len(found)} {what} what it cannot make:")
        for line in found:
            print(f"  {line}")
        return 1
    print("every function that the headers offer a host takes and gives what it can make")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
