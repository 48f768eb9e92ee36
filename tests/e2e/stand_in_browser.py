#!/usr/bin/python3
"""A stand-in web browser for the sign-in test: opens the development service's Google sign-in
page it is given, signs in as the form's default user, and hands the tandemo:// link the service
answers with to the desktop with `gio open`, as a browser hands over a link it cannot show."""

import html
import os
import re
import subprocess
import sys
import urllib.parse
import urllib.request


def log(text):
    path = os.environ.get("STAND_IN_BROWSER_LOG")
    if path:
        with open(path, "a") as f:
            f.write(text + "\n")


def main():
    url = sys.argv[1]
    log(f"open {url}")
    page = urllib.request.urlopen(url, timeout=20).read().decode()
    challenge = re.search(r'name="desktop" value="([^"]*)"', page).group(1)
    name = re.search(r'id="name" name="name" value="([^"]*)"', page).group(1)
    form = urllib.parse.urlencode({"desktop": html.unescape(challenge),
                                   "name": html.unescape(name)}).encode()
    target = urllib.parse.urljoin(url, "/auth/google")
    done = urllib.request.urlopen(target, data=form, timeout=20).read().decode()
    link = html.unescape(re.search(r'id="open" href="([^"]*)"', done).group(1))
    log(f"link {link}")
    result = subprocess.run(["gio", "open", link], capture_output=True, text=True, timeout=60)
    log(f"gio open: {result.returncode} {result.stderr.strip()}")
    return result.returncode


if __name__ == "__main__":
    sys.exit(main())
