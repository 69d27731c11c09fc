#!/usr/bin/python3
"""The user guide as one HTML page that opens offline: docs/user-guide.md set
by Debian's python3-markdown, its pictures carried inside as data: URIs, its
style inside the page. The same Markdown gives the same bytes.

    guide_html.py [--guide docs/user-guide.md] --out user-guide.html
"""

import argparse
import base64
import html
import os
import re
import sys

import markdown

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
GUIDE = os.path.join(ROOT, "docs", "user-guide.md")

STYLE = """
body { font: 16px/1.55 -apple-system, "Segoe UI", "DejaVu Sans", Helvetica, Arial, sans-serif;
       color: #1d1f24; background: #fff; max-width: 60em; margin: 0 auto; padding: 1em 2em 4em; }
h1, h2, h3 { line-height: 1.25; margin-top: 1.6em; }
h1 { font-size: 2em; border-bottom: 1px solid #d8dbe0; padding-bottom: .3em; }
h2 { font-size: 1.5em; border-bottom: 1px solid #e4e6ea; padding-bottom: .25em; }
code, pre { font-family: "DejaVu Sans Mono", Menlo, Consolas, monospace; font-size: .9em;
            background: #f3f4f6; border-radius: 4px; }
code { padding: .1em .3em; }
pre { padding: .8em 1em; overflow-x: auto; }
pre code { padding: 0; background: none; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #d8dbe0; padding: .35em .6em; text-align: left; vertical-align: top; }
th { background: #f3f4f6; }
img { max-width: 100%; height: auto; }
table.pictures { table-layout: fixed; width: 100%; }
table.pictures img { display: block; width: 100%; }
blockquote { margin: 1em 0; padding: .2em 1em; border-left: 4px solid #c9ccd2; color: #444; }
"""


def pictures(markdown_text):
    """Names of the pictures the guide shows, each guide/NAME.png, in order."""
    return re.findall(r'[("]guide/([A-Za-z0-9_.-]+\.png)[)"]', markdown_text)


def embed_pictures(text, guide, folder):
    """Every <img src="relative.png"> as a data: URI of the file's bytes."""
    def data_uri(match):
        src = html.unescape(match.group(2))
        if re.match(r"^[a-z]+:", src):
            sys.exit("guide_html: %s is not a picture of the guide" % src)
        path = os.path.normpath(os.path.join(os.path.dirname(guide), src) if folder is None
                                else os.path.join(folder, os.path.basename(src)))
        with open(path, "rb") as f:
            encoded = base64.b64encode(f.read()).decode("ascii")
        return '%sdata:image/png;base64,%s"' % (match.group(1), encoded)
    return re.sub(r'(<img\b[^>]*?\bsrc=")([^"]+)"', data_uri, text)


def mark_picture_tables(text):
    """Tables of pictures side by side get equal columns as wide as the page."""
    return re.sub(r"<table>(?=(?:(?!</table>).)*<img)", '<table class="pictures">', text,
                  flags=re.S)


def make_html(guide=GUIDE, pictures_folder=None):
    """The page's bytes; the pictures from `pictures_folder` (default: guide/
    beside the guide)."""
    with open(guide, encoding="utf-8") as f:
        source = f.read()
    body = markdown.markdown(source, extensions=["tables", "fenced_code", "toc"],
                             output_format="html")
    title = re.search(r"^# (.+)$", source, re.M)
    title = html.escape(title.group(1) if title else "User guide")
    page = ('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
            '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
            "<title>%s</title>\n<style>%s</style>\n</head>\n<body>\n%s\n</body>\n</html>\n"
            % (title, STYLE, embed_pictures(mark_picture_tables(body), guide, pictures_folder)))
    return page.encode("utf-8")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--guide", default=GUIDE)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    data = make_html(args.guide)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    tmp = args.out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, args.out)
    print(args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
