#!/bin/sh
# Makes one HTML page of each manual, with its table of contents and its own
# style inside it, so that it needs nothing beside it and nothing from the
# network; links between the manuals point at their pages. The pages depend
# on the manuals alone.
#   scripts/manuals-html.sh FOLDER
set -eu
cd "$(dirname "$0")/.."
mkdir -p "$1"
for manual in guide reference plughost; do
    title=$(sed -n '1s/^# //p' "docs/$manual.md")
    pandoc --from gfm --to html5 --standalone --toc --toc-depth 3 --template docs/html/template.html \
        --lua-filter docs/html/links.lua --metadata pagetitle="$title" --output "$1/$manual.html" "docs/$manual.md"
done
