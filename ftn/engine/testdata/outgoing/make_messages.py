#!/usr/bin/env python3
# Writes the outgoing test messages of this folder with Python's email
# package, each as a mail program would write it: one charset and transfer
# encoding each, multipart shapes, and broken ones. Run it here to renew them.
from email.message import EmailMessage
from email import policy

TEXT = "Привет, Сергей!\nЁлки-палки, это проверка.\n"
PNG = b"\x89PNG\r\n\x1a\n" + b"\0" * 16


def message(name):
    m = EmailMessage(policy=policy.SMTP)
    m["From"] = '"Ivan Petrov" <Ivan_Petrov@p5.f1234.n5020.z2.fidonet.org>'
    m["To"] = "All"
    m["Subject"] = name
    m["X-FTN-AREA"] = "SU.GENERAL"
    m["X-FTN-MSGID"] = "<UNDER CONSTRUCTION>"
    return m


def write(m, name):
    with open(name + ".eml", "wb") as f:
        f.write(m.as_bytes())


def single(name, charset, cte, text=TEXT, subtype="plain"):
    m = message(name)
    m.set_content(text, subtype=subtype, charset=charset, cte=cte)
    write(m, name)


single("koi8r_8bit", "koi8-r", "8bit")
single("koi8r_base64", "koi8-r", "base64")
single("utf8_8bit", "utf-8", "8bit")
single("utf8_qp", "utf-8", "quoted-printable")
single("utf8_base64", "utf-8", "base64")
single("cp1251_qp", "windows-1251", "quoted-printable")
single("iso8859_5_8bit", "iso-8859-5", "8bit")
# Characters that code page 866 lacks: the Euro sign and the Ukrainian i.
single("utf8_unmappable", "utf-8", "8bit", "Цена 5 €, слово «кіт».\n")

# HTML only.
HTML = ("<html><head><style>p {color: red}</style></head><body>"
        "<p>Привет, Сергей!</p><p>Ёлки-палки, это&nbsp;проверка &amp; тест.</p>"
        "</body></html>\n")
single("html_only", "utf-8", "quoted-printable", HTML, "html")

# A text with an attached picture.
m = message("mixed_attachment")
m.set_content(TEXT, charset="utf-8", cte="quoted-printable")
m.add_attachment(PNG, maintype="image", subtype="png", filename="photo.png")
write(m, "mixed_attachment")

# Plain text and HTML alternatives.
m = message("alternative")
m.set_content(TEXT, charset="utf-8", cte="base64")
m.add_alternative(HTML, subtype="html", charset="utf-8", cte="quoted-printable")
write(m, "alternative")

# A multipart without any text part.
m = message("no_text_part")
m.make_mixed()
m.add_attachment(PNG, maintype="image", subtype="png", filename="photo.png")
write(m, "no_text_part")

# Base64 that is not base64: the body goes as it stands.
m = message("bad_base64")
m.set_content("Hello", charset="utf-8", cte="base64")
m.set_payload("This is not base64 at all!\n")
write(m, "bad_base64")
