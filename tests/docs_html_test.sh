#!/bin/sh
# The manuals' HTML pages as a reader sees them: each is made as the
# archives carry it, opened in headless Chromium, and must load nothing from
# anywhere else; every link in it must lead to an anchor of its own page or
# of another manual's. A screenshot of each page stays in FOLDER.
#   docs_html_test.sh FOLDER SOURCE
set -u
folder=$1
source=$2
rm -rf "$folder"
mkdir -p "$folder/pages" "$folder/profile"
sh "$source/scripts/manuals-html.sh" "$folder/pages" || exit 1

# A new empty profile, no network of its own, and no sandbox only for root,
# which Chromium refuses to run with one.
set -- --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$folder/profile"
[ "$(id -u)" -eq 0 ] && set -- "$@" --no-sandbox
failed=0
for page in guide reference plughost; do
    url="file://$folder/pages/$page.html"
    if ! chromium "$@" --dump-dom "$url" >"$folder/$page.dom" 2>>"$folder/chromium.log" || [ ! -s "$folder/$page.dom" ]; then
        echo "FAILED: Chromium could not open $page.html (see $folder/chromium.log)"
        failed=$((failed + 1))
        continue
    fi
    chromium "$@" --window-size=1200,1600 --screenshot="$folder/$page.png" "$url" >>"$folder/chromium.log" 2>&1
    if [ ! -s "$folder/$page.png" ]; then
        echo "FAILED: no screenshot of $page.html"
        failed=$((failed + 1))
    fi
done
[ "$failed" -eq 0 ] || exit 1

python3 - "$folder" <<'PYTHON'
import html.parser, sys
folder = sys.argv[1]
pages = ["guide", "reference", "plughost"]

class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.ids, self.links, self.loads, self.toc = set(), [], [], False
    def handle_starttag(self, tag, attributes):
        attributes = dict(attributes)
        if "id" in attributes:
            self.ids.add(attributes["id"])
        if attributes.get("id") == "TOC":
            self.toc = True
        if tag == "a" and "href" in attributes:
            self.links.append(attributes["href"])
        for name in ("src", "srcset", "data", "poster"):
            if name in attributes:
                self.loads.append(tag + " " + name + "=" + attributes[name])
        if tag == "link":
            self.loads.append("link " + attributes.get("href", ""))
    def handle_data(self, data):
        if "url(" in data or "@import" in data:
            self.loads.append("a style that loads " + data.strip()[:60])

parsed = {}
for page in pages:
    parser = Page()
    parser.feed(open(f"{folder}/{page}.dom", encoding="utf-8").read())
    parsed[page] = parser
problems = []
for page, parser in parsed.items():
    if not parser.toc:
        problems.append(f"{page}.html has no table of contents")
    for load in parser.loads:
        problems.append(f"{page}.html loads something: {load}")
    for link in parser.links:
        target, _, anchor = link.partition("#")
        other = target[:-len(".html")] if target.endswith(".html") else None
        if target == "":
            other = page
        if other not in parsed:
            problems.append(f"{page}.html links outside the manuals: {link}")
        elif anchor and anchor not in parsed[other].ids:
            problems.append(f"{page}.html links to a missing anchor: {link}")
for problem in problems:
    print("FAILED: " + problem)
count = sum(len(parser.links) for parser in parsed.values())
print(f"{count} links checked in {len(pages)} pages, {len(problems)} problems")
sys.exit(1 if problems else 0)
PYTHON
