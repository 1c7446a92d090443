"""Lists the functions that headers offer a host but that it cannot use: one that takes or gives a class of the kit
that the headers only declare (its definition lives in a header that is not installed), so that a host can neither
make the argument nor use the result. Every type the declaration names counts, wherever it stands: by value, by
reference or by pointer, inside template arguments however deep (std::shared_ptr, std::optional, std::vector, ...),
in the signature a std::function carries, and behind aliases and alias templates, which are followed to what they
name.

Reads clang's JSON dump of a translation unit that includes the headers (-Xclang -ast-dump=json, filtered to the
kit's names), as DeclaredFunctions.py beside CheckDeclaredExports.cmake does. A function counts when a host can
reach it: it is not private, nor a member of a private class, nor in a detail namespace, nor a template (a
template's code is checked where a host uses it). Protected members count: a host may derive from the class.

clang writes a type as the header spells it, so a name in it may be qualified in part (platform::Button) or not at
all; each is looked up as the compiler would, from the scope of the declaration outwards, through the bases of the
classes on the way.

Usage: python3 UncallableFunctions.py DUMP; prints the uncallable ones with the type at fault and exits 1 if any.
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from DeclaredFunctions import PRIVATE_NAMESPACES, dumped_declarations  # noqa: E402

FUNCTIONS = {"FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl", "CXXConversionDecl"}
RECORDS = {"CXXRecordDecl", "ClassTemplateSpecializationDecl"}
ALIASES = {"TypedefDecl", "TypeAliasDecl"}
# A type's words: names, the scope operator, and the brackets of template arguments; anything else ends a name.
TOKEN = re.compile(r"[A-Za-z_]\w*|::|<|>|[^\sA-Za-z_<>:]+|:")


def names_in(written):
    """Each name a type spells, as its list of parts; a member of a specialisation (Result<T>::Value) is named
    through its template (Result::Value), and a name after a leading :: starts with an empty part."""
    found = []
    current = []  # the parts of the name being read
    templates = []  # the names whose template arguments are open
    closed = None  # the name whose template arguments were closed by the last word
    scoped = False  # the last word was ::
    for token in TOKEN.findall(written):
        if token == "::":
            if not current:
                current = list(closed) if closed is not None else [""]
            scoped = True
            closed = None
            continue
        closed = None
        if token[0].isalpha() or token[0] == "_":
            if not scoped and current:
                found.append(current)
                current = []
            current = current + [token]
            scoped = False
            continue
        if current:
            found.append(current)
        current = []
        scoped = False
        if token == "<":
            templates.append(found[-1] if found and found[-1] else [])
        elif token == ">" and templates:
            closed = templates.pop()
    if current:
        found.append(current)
    return [parts for parts in found if parts and parts[-1]]


class Surface:
    def __init__(self):
        self.kinds = {}  # qualified name -> "defined", "declared", "alias" or "enum"
        self.aliases = {}  # qualified name of an alias -> (its scope, the types it stands for)
        self.bases = {}  # qualified name of a class -> (its scope, its bases as written)
        self.uses = []  # (function, type as written, scope) for each parameter and result of a reachable function

    def name(self, scope, name, kind):
        key = "::".join(scope + [name])
        if self.kinds.get(key) != "defined":
            self.kinds[key] = kind

    def walk(self, node, scope, offered):
        """Registers the names node declares; offered tells whether a host reaches its functions."""
        kind = node.get("kind")
        name = node.get("name", "")
        if kind == "NamespaceDecl":
            for child in node.get("inner", []):
                self.walk(child, scope + [name], offered and name not in PRIVATE_NAMESPACES)
        elif kind in RECORDS:
            if node.get("isImplicit"):
                return  # the name a class has inside itself
            self.name(scope, name, "defined" if node.get("completeDefinition") else "declared")
            if node.get("bases"):
                self.bases["::".join(scope + [name])] = (scope, [b["type"]["qualType"] for b in node["bases"]])
            access = "private" if node.get("tagUsed") == "class" else "public"
            for child in node.get("inner", []):
                if child.get("kind") == "AccessSpecDecl":
                    access = child.get("access", access)
                    continue
                self.walk(child, scope + [name], offered and child.get("access", access) != "private")
        elif kind == "ClassTemplateDecl":
            pattern = [child for child in node.get("inner", []) if child.get("kind") == "CXXRecordDecl"]
            whole = any(child.get("completeDefinition") for child in pattern)
            self.name(scope, name, "defined" if whole else "declared")
        elif kind == "ClassTemplatePartialSpecializationDecl":
            # A template may leave its primary declared and define specialisations only (FunctionRef<R(A...)>).
            self.name(scope, name, "defined" if node.get("completeDefinition") else "declared")
        elif kind == "EnumDecl":
            self.name(scope, name, "enum")
        elif kind in ALIASES:
            self.alias(scope, name, node)
        elif kind == "TypeAliasTemplateDecl":
            for child in node.get("inner", []):
                if child.get("kind") == "TypeAliasDecl":
                    self.alias(scope, name, child)
        elif kind in FUNCTIONS and offered and node.get("access") != "private":
            if node.get("explicitlyDeleted"):
                return
            function = "::".join(scope + [name])
            result = node.get("type", {}).get("qualType", "")
            self.uses.append((function, result_of(result), scope))
            for child in node.get("inner", []):
                if child.get("kind") == "ParmVarDecl":
                    self.uses.append((function, child.get("type", {}).get("qualType", ""), scope))
        # Anything else (function templates, friends, what a function's body declares) is not looked into.

    def alias(self, scope, name, node):
        self.name(scope, name, "alias")
        written = node.get("type", {})
        self.aliases["::".join(scope + [name])] = (scope, [t for t in (written.get("qualType"),
                                                                         written.get("desugaredQualType")) if t])

    def lookup(self, parts, scope, seen=None):
        """The qualified name parts stand for, seen from scope, or None when it is not the kit's."""
        if parts[0] == "":
            key = "::".join(parts[1:])
            return key if key in self.kinds else None
        seen = seen if seen is not None else set()
        for depth in range(len(scope), -1, -1):
            key = "::".join(scope[:depth] + parts)
            if key in self.kinds:
                return key
            # A member of a base of the class at this depth.
            outer = "::".join(scope[:depth])
            if depth and outer in self.bases and outer not in seen:
                seen.add(outer)
                base_scope, bases = self.bases[outer]
                for base in bases:
                    for base_parts in names_in(base)[:1]:
                        found = self.lookup(base_parts, base_scope, seen)
                        if found:
                            inherited = self.lookup(found.split("::") + parts, [], seen)
                            if inherited:
                                return inherited
        return None

    def faults(self, written, scope, seen=None):
        """The classes of the kit that written names, directly or through aliases, and no header defines."""
        seen = seen if seen is not None else set()
        found = []
        for parts in names_in(written):
            key = self.lookup(parts, scope)
            if key is None or key in seen:
                continue
            seen.add(key)
            if self.kinds[key] == "declared":
                found.append(key)
            elif self.kinds[key] == "alias":
                alias_scope, meanings = self.aliases[key]
                for meaning in meanings:
                    found += self.faults(meaning, alias_scope, seen)
        return found


def result_of(function_type):
    """The result type in a function's type as clang writes it ("R (A, B) const", or "auto (A) -> R")."""
    if "->" in function_type:
        return function_type.rsplit("->", 1)[1].strip()
    depth = 0
    for at, char in enumerate(function_type):
        if char == "<":
            depth += 1
        elif char == ">":
            depth -= 1
        elif char == "(" and depth == 0:
            return function_type[:at].strip()
    return function_type


def uncallable(dump):
    surface = Surface()
    for node in dumped_declarations(dump):
        surface.walk(node, [], True)
    found = set()
    for function, written, scope in surface.uses:
        for fault in surface.faults(written, scope):
            found.add(f"{function}: {written} ({fault} only declared)")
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
