#!/usr/bin/env python3
"""Writes a sample directory release that dirmill can build from.

    genrelease.py --root DIR [--year 2026] [--book ndj] [--scale small|full|busy]
                  [--seed N] [--florists N] [--served MIN,MAX] [--bad KIND,...] [--crlf]
                  [--deltas GROUPS] [--integration-deltas] [--send-only-sample]
                  [--crowded-city N] [--florist-name NAME ...] [--params FILE] [--summary FILE]

Everything goes under DIR/<year><book>/: the fixed-column files of dav/, the
zip and category files of dirfull/, the product and recipe XML of xml/ and the
deltas/ repository, empty unless --deltas asks for directory deltas (one
response file with GROUPS groups of eight deltas: a new city with its zip, a
new florist resident there with a listing and an expanded text, a facility,
an ASB listing of the new florist in an existing city and a changed shop;
--integration-deltas adds a directory and a product response file with every
kind added, changed and deleted, the expected results going to the summary
under "idelta."); dirmill's four-line parameters file goes to
DIR/dirmill.params unless --params names another. --send-only-sample adds
one send-only florist resident in the sample city (summary "sample.send_only"),
after every other record is drawn, so that the rest stays as without it.
--crowded-city N adds N florists resident in the sample city, in the same
way, so that its served-by list (and its first zip's) can pass what a
directory record holds (summary "crowded."). --florist-name NAME, once or
more, gives the first florists these shop names (Latin-1, accents and all;
the first is the sample florist's) after every record is drawn. The same
seed and options always give the same bytes.

Real places come from data/places.tsv.gz (US zip codes and Canadian forward
sortation areas with city, state or province and coordinates, extracted from
the zipcodes package, see data/zipcodes-LICENSE); florists, facilities and
products are invented on top.

--bad adds deliberate faults for the error tests, each one record:
  short-line      a short line in the middle of citymaster.txt (fatal)
  long-line       a directorymaster line of maximum + 1 characters, bare LF
  unknown-city    a shop whose city number is not in citymaster.txt
  bad-minimum     a shop with the minimum code ZZ (fatal)
  unknown-florist a directorymaster record for a florist nobody lists
  dup-florist     a florist number twice in shopmaster.txt
  dup-city        a second city with the state and name of another
  bad-zip         a zipinfo record whose code has a bad length
  bad-weight      a directoryweight row whose code is outside 0-99
  bad-type        a directorymaster record of type 9 (fatal)

--summary writes key=value lines: the counts the readers must end with and a
few sample records, for the tests.

A few fixed cities of the first US state follow every generated one (their
names sort after the state's others, so no generated record moves): cities
whose notes send the clerk elsewhere ("See CITY, ST", "Part of CITY, ST", one
to another state, two that name each other), a served city with a "Not ..." note, a city nobody
serves, and a city known only by its subdivisions (CITY:PART). Their records
come after every drawn one; the summary names them under "notes.".
"""

import argparse
import gzip
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PLACES = os.path.join(HERE, "data", "places.tsv.gz")

BAD_KINDS = ("short-line", "long-line", "unknown-city", "bad-minimum", "unknown-florist",
             "dup-florist", "dup-city", "bad-zip", "bad-weight", "bad-type")

SCALES = {
    # florists, places served per florist (min, max), facilities, XML products,
    # containers, US states kept (None: all), Canadian FSA letters kept
    "small": dict(florists=40, served=(3, 8), facilities=30, products=20, containers=6,
                  states=("RI",), fsa=("C",)),
    "full": dict(florists=20000, served=(10, 40), facilities=40000, products=400,
                 containers=60, states=None, fsa=None),
}
# The full book with the crowding of a real one: in each state one zip of its
# biggest city is served (zip ASB) by hub_share of the state's florists, so the
# busiest zips carry a few hundred served-by entries.
SCALES["busy"] = dict(SCALES["full"], hub_share=0.2)

MINIMUM_CODES = ("MO", "DC", "RDC", "AR", "BN", "CD", "DS", "FF", "FA", "BP", "RA", "GB")

SHOP_WORDS = ("ROSE", "LILY", "ORCHID", "DAISY", "TULIP", "IVY", "FERN", "BLOSSOM", "PETAL",
              "GARDEN", "MEADOW", "WILLOW", "MAGNOLIA", "VIOLET", "POPPY", "IRIS", "LAUREL")
SHOP_KINDS = ("FLORIST", "FLOWERS", "FLOWER SHOP", "FLORAL DESIGN", "BLOOMS", "GREENHOUSE")
SURNAMES = ("SMITH", "JOHNSON", "BROWN", "MILLER", "DAVIS", "GARCIA", "WILSON", "MOORE",
            "TAYLOR", "THOMAS", "MARTIN", "LEE", "WALKER", "HALL", "YOUNG", "KING", "WRIGHT",
            "LOPEZ", "HILL", "SCOTT", "GREEN", "ADAMS", "BAKER", "NELSON", "CARTER", "TREMBLAY")
STREETS = ("MAIN ST", "OAK AVE", "ELM ST", "MAPLE DR", "PARK AVE", "CHURCH ST", "HIGH ST",
           "WASHINGTON BLVD", "LAKE RD", "RIVER RD", "CENTER ST", "BROADWAY", "KING ST")
FACILITY_KINDS = (("H", "MEMORIAL HOSPITAL"), ("H", "MEDICAL CENTER"), ("F", "FUNERAL HOME"),
                  ("F", "CHAPEL"), ("N", "NURSING HOME"), ("R", "RETIREMENT VILLAGE"),
                  ("C", "CHURCH"))
TEXT_LINES = ("SAME DAY DELIVERY TO ALL AREA HOSPITALS AND FUNERAL HOMES",
              "WEDDINGS AND EVENTS BY APPOINTMENT", "FRESH FLOWERS DAILY FROM LOCAL GROWERS",
              "WE DELIVER TO ALL SURROUNDING TOWNS", "OPEN LATE ON FRIDAYS",
              "GIFT BASKETS, BALLOONS AND PLANTS")
CATEGORIES = ("Anniversary", "Birthday", "Everyday", "Get Well", "Holiday", "Love and Romance",
              "New Baby", "Sympathy", "Thank You", "Plants")
VARIANTS = ("", "Standard", "Deluxe", "Premium")
OCCASIONS = ("", "Christmas", "Easter", "Mother's Day", "Valentine's Day", "Funeral")
COLORS = ("Red", "White", "Pink", "Yellow", "Mixed", "Lavender")
FLOWERS = ("Rose", "Carnation", "Lily", "Alstroemeria", "Chrysanthemum", "Gerbera", "Tulip",
           "Iris", "Waxflower", "Leatherleaf", "Salal", "Baby's Breath")
DIR_LEVELS = ("01", "02", "03", "04", "05", "06", "07", "08", "10", "12", "15", "20")


def fixed(text, width):
    """text cut or blank-padded to width columns."""
    text = str(text)
    return text[:width].ljust(width)


def number(value, width):
    return str(value).rjust(width, "0")[-width:]


def coordinate(value, int_digits):
    """digits, point, four digits, then the sign column value (without it)."""
    text = "%0*.4f" % (int_digits + 5, abs(value))
    return text


def load_places(states, fsa_letters):
    us, ca = [], []
    with gzip.open(PLACES, "rt", encoding="utf-8") as f:
        next(f)
        for line in f:
            country, code, city, state, lat, lon = line.rstrip("\n").split("\t")
            lat = float(lat) if lat else None
            lon = float(lon) if lon else None
            if country == "US":
                if states is None or state in states:
                    us.append((code, city, state, lat, lon))
            elif fsa_letters is None or code[0] in fsa_letters:
                ca.append((code, city, state, lat, lon))
    return us, ca


class Release:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.scale = dict(SCALES[args.scale])
        if args.florists:
            self.scale["florists"] = args.florists
        if args.served:
            self.scale["served"] = args.served
        self.bad = set(args.bad)
        self.eol = "\r\n" if args.crlf else "\n"
        self.summary = {}
        self.extra_records = []  # directorymaster records written after the drawn ones

    # ------------------------------------------------------------------ places
    def make_places(self):
        us, ca = load_places(self.scale["states"], self.scale["fsa"])
        self.zips = []        # (code as written, model key, city, state, lat, lon, canadian)
        self.cities = []      # dicts: number, name, state, country, zips, status, xref
        by_key = {}
        next_number = 1000
        for code, city, state, lat, lon, canadian in (
                [u + (False,) for u in us] + [c + (True,) for c in ca]):
            name = city[:30].rstrip()
            key = (state, name)
            if key not in by_key:
                by_key[key] = dict(number=next_number, name=name, state=state,
                                   country="CANADA" if canadian else "USA", zips=[],
                                   status="", xref=("", []))
                next_number += self.rng.randint(1, 3)
                self.cities.append(by_key[key])
            model_key = code
            by_key[key]["zips"].append(len(self.zips))
            self.zips.append((code, model_key, name, state, lat, lon, canadian))
        # Cross-references between cities of one state.
        by_state = {}
        for c in self.cities:
            by_state.setdefault(c["state"], []).append(c)
        self.cities_by_state = by_state
        for c in self.cities:
            if self.rng.random() < 0.05:
                others = self.rng.sample(by_state[c["state"]], min(2, len(by_state[c["state"]])))
                kind = self.rng.choice(("PT", "SE", "NT", "MD", "AS"))
                c["xref"] = (kind, [o["name"] for o in others if o is not c])
        # Cities the model never sees: outside the US and Canada, or not listed.
        self.hidden_cities = []
        for i, (country, status) in enumerate((("MEXICO", ""), ("USA", "IGNORE"),
                                               ("CANADA", "NOLIST"), ("", ""))):
            self.hidden_cities.append(dict(number=next_number + i, name="HIDDEN TOWN %d" % i,
                                           state="ZZ", country=country, zips=[], status=status,
                                           xref=("", [])))
        self.next_city_number = next_number + 10

    # ---------------------------------------------------------------- florists
    def phone(self):
        return "%03d%03d%04d" % (self.rng.randint(201, 989), self.rng.randint(200, 999),
                                 self.rng.randint(0, 9999))

    def make_florists(self):
        rng = self.rng
        weights = [len(c["zips"]) for c in self.cities]
        homes = rng.choices(range(len(self.cities)), weights=weights, k=self.scale["florists"])
        self.florists = []
        for i, home in enumerate(homes):
            city = self.cities[home]
            zcode, _, _, _, lat, lon, canadian = self.zips[rng.choice(city["zips"])]
            if canadian:
                postal = "%s %d%s%d" % (zcode, rng.randint(0, 9), chr(65 + rng.randint(0, 25)),
                                        rng.randint(0, 9))
            elif rng.random() < 0.1:
                postal = "%s-%04d" % (zcode, rng.randint(0, 9999))
            else:
                postal = zcode
            if rng.random() < 0.5:
                name = "%s %s" % (rng.choice(SHOP_WORDS), rng.choice(SHOP_KINDS))
            else:
                name = "%s'S %s" % (rng.choice(SURNAMES), rng.choice(SHOP_KINDS))
            minimums = [("MO", "%d.00" % rng.choice((15, 20, 25, 30, 35)), False)]
            if rng.random() < 0.4:
                minimums.append(("DC", "%d.00" % rng.choice((5, 7, 10)), False))
            if rng.random() < 0.3:
                minimums.append(("RDC", rng.choice(("0.00", "12.50")), False))
            for code in rng.sample(MINIMUM_CODES[3:], rng.randint(0, 3)):
                minimums.append((code, "%d.00" % rng.randint(20, 90), rng.random() < 0.3))
            f = dict(
                number="%02d%06d" % (rng.randint(1, 99), 100000 + i * 7 % 900000 + i // 900000),
                name=name[:30],
                name2="AND GIFTS" if rng.random() < 0.15 else "",
                address1="%d %s" % (rng.randint(1, 9999), rng.choice(STREETS)),
                address2="SUITE %d" % rng.randint(1, 400) if rng.random() < 0.1 else "",
                city=city, postal=postal, canadian=canadian,
                phone1=self.phone(), phone2=("800" + self.phone()[3:]) if rng.random() < 0.3 else "",
                fax=self.phone() if rng.random() < 0.6 else "",
                pm_days="".join("X" if rng.random() < 0.15 else " " for _ in range(7)),
                days="".join("X" if d == 6 and rng.random() < 0.5 else " " for d in range(7)),
                send_only=rng.random() < 0.03, mirt=rng.random() < 0.9,
                hour24=rng.random() < 0.02,
                lat=None if lat is None or rng.random() < 0.05 else lat + rng.uniform(-0.02, 0.02),
                lon=None if lon is None else lon + rng.uniform(-0.02, 0.02),
                minimums=minimums[:9],
                sunday=rng.random() < 0.2,
                texts=[],
            )
            if rng.random() < 0.25:
                f["texts"].append(("01", rng.sample(TEXT_LINES, rng.randint(1, 4))))
            if rng.random() < 0.05:
                f["texts"].append(("02", rng.sample(TEXT_LINES, 1)))
            self.florists.append(f)
        # Florist numbers are unique: the middle digits run with i.
        assert len({f["number"] for f in self.florists}) == len(self.florists)

    # -------------------------------------------------------------- facilities
    def make_facilities(self):
        rng = self.rng
        self.facilities = []
        weights = [len(c["zips"]) for c in self.cities]
        for n, home in enumerate(rng.choices(range(len(self.cities)), weights=weights,
                                             k=self.scale["facilities"])):
            city = self.cities[home]
            kind, words = rng.choice(FACILITY_KINDS)
            surname = rng.choice(SURNAMES)
            zcode = self.zips[rng.choice(city["zips"])][0]
            self.facilities.append(dict(
                number=100 + n * 3, type=kind, name=("%s %s" % (surname, words))[:30],
                name2="EAST WING" if rng.random() < 0.05 else "",
                address1="%d %s" % (rng.randint(1, 9999), rng.choice(STREETS)), address2="",
                city=city, postal=zcode, phone=self.phone(),
                tollfree=("888" + self.phone()[3:]) if rng.random() < 0.2 else "",
                fax=self.phone() if rng.random() < 0.5 else "",
                email=("info@%s%d.example" % (surname.lower(), n)) if rng.random() < 0.4 else ""))
        self.facilities_by_city = {}
        for fac in self.facilities:
            self.facilities_by_city.setdefault(fac["city"]["number"], []).append(fac)

    # ------------------------------------------------------------- served-bys
    @staticmethod
    def listing_terms(f):
        """Terms of a served-by record that asks for what the listing asks."""
        return dict(sunday=f["sunday"], seq=f["texts"][0][0] if f["texts"] else "",
                    minimums=[m for m in f["minimums"] if m[0] in ("MO", "DC", "RDC")])

    def make_servedbys(self):
        """Directory master records: (type, florist, city, zip, facility, terms)."""
        rng = self.rng
        lo, hi = self.scale["served"]
        self.records = []
        load = {}
        for f in self.florists:
            home = f["city"]
            state_cities = self.cities_by_state[home["state"]]
            # Terms of a florist's served-by records: the release listing's
            # minimums mostly, now and then a place with other terms.
            base_terms = self.listing_terms(f)
            def terms():
                if rng.random() < 0.08:
                    t = dict(base_terms)
                    t["minimums"] = [("MO", "%d.00" % rng.choice((40, 50)), rng.random() < 0.5)]
                    return t
                return base_terms
            # The directory master names a US florist's zip by its five digits.
            home_zip = f["postal"] if f["canadian"] else f["postal"][:5]
            self.records.append(("1", f, home, home_zip, None, base_terms))
            served = rng.randint(lo, hi) - 1
            asb_cities = [c for c in rng.sample(state_cities, min(len(state_cities), served))
                          if c is not home and load.get(c["number"], 0) < 900]
            n_city = (len(asb_cities) * 2) // 3
            for c in asb_cities[:n_city]:
                load[c["number"]] = load.get(c["number"], 0) + 1
                self.records.append(("2", f, c, None, None, terms()))
            for c in asb_cities[n_city:]:
                self.records.append(("3", f, None, self.zips[rng.choice(c["zips"])][0], None,
                                     terms()))
            for c in [home] + asb_cities[:n_city]:
                for fac in self.facilities_by_city.get(c["number"], [])[:2]:
                    if rng.random() < 0.5:
                        self.records.append(("4", f, None, None, fac, base_terms))
        if self.scale.get("hub_share"):
            self.add_hub_servedbys(self.scale["hub_share"])
        # The file comes grouped by florist, each florist's records by type,
        # so a facility record finds the florist's record for its city.
        self.records.sort(key=lambda r: (r[1]["number"], r[0]))

    def add_hub_servedbys(self, share):
        """Zip ASB records naming each state's hub zip, drawn after the rest."""
        rng = self.rng
        hubs = {}
        for state, cities in self.cities_by_state.items():
            biggest = max(cities, key=lambda c: (len(c["zips"]), -c["number"]))
            hubs[state] = self.zips[biggest["zips"][0]][0]
        zips_of = {}
        for rtype, f, _, zcode, _, _ in self.records:
            if rtype in ("1", "3"):
                zips_of.setdefault(f["number"], set()).add(zcode)
        for f in self.florists:
            hub = hubs[f["city"]["state"]]
            # A florist names a zip once: its hub record would be a duplicate.
            if rng.random() < share and hub not in zips_of.get(f["number"], ()):
                self.records.append(("3", f, None, hub, None, self.listing_terms(f)))

    # ------------------------------------------------------------ note cities
    def make_note_cities(self):
        """The fixed cities with notes, after everything else is drawn."""
        us = [f for f in self.florists if not f["canadian"]]
        self.note_cities = []
        if not us:
            return
        state = us[0]["city"]["state"]
        local = [f for f in us if f["city"]["state"] == state]
        served = []
        for f in local:
            if f["city"] not in served and len(f["city"]["name"]) <= 26:
                served.append(f["city"])
        plain = {}
        for f in local:
            if len(f["postal"]) == 5:
                plain.setdefault(f["postal"], f)
        codes = sorted(plain)
        if len(served) < 2 or len(codes) < 2:
            return
        number = self.next_city_number + 50

        def city(name, kind="", names=()):
            nonlocal number
            c = dict(number=number, name=name, state=state, country="USA", zips=[], status="",
                     xref=(kind, list(names)))
            number += 1
            self.note_cities.append(c)
            return c

        def terms(f):
            return dict(sunday=f["sunday"], seq=f["texts"][0][0] if f["texts"] else "",
                        minimums=[m for m in f["minimums"] if m[0] in ("MO", "DC", "RDC")])

        see, part = served[0], served[1]
        city("YAWGOO", "SE", ["%s, %s" % (see["name"], state)])
        city("YAWGOO VALLEY", "PT", ["%s, %s" % (part["name"], state)])
        # A state the book may not carry at all.
        city("YANTIC", "SE", ["BOSTON, %s" % ("MA" if state != "MA" else "RI")])
        city("YORK CORNER", "SE", ["YORK HILL, %s" % state])
        city("YORK HILL", "SE", ["YORK CORNER, %s" % state])
        city("YOUNGS CORNER")
        zenith = city("ZENITH", "NT", ["ZENITH HEIGHTS"])
        north = city("ZOAR:NORTH")
        south = city("ZOAR:SOUTH")
        # Written after every drawn record (write_directorymaster).
        for f in local[:2]:
            self.extra_records.append(("2", f, zenith, None, None, terms(f)))
        north_florist, south_florist = plain[codes[0]], plain[codes[-1]]
        self.extra_records.append(("2", north_florist, north, None, None, terms(north_florist)))
        self.extra_records.append(("2", south_florist, south, None, None, terms(south_florist)))
        self.summary.update({
            "notes.state": state, "notes.see": "YAWGOO", "notes.see.target": see["name"],
            "notes.part": "YAWGOO VALLEY", "notes.part.target": part["name"],
            "notes.elsewhere": "YANTIC", "notes.elsewhere.state": "MA" if state != "MA" else "RI",
            "notes.cycle.a": "YORK CORNER", "notes.cycle.b": "YORK HILL",
            "notes.unserved": "YOUNGS CORNER", "notes.not": "ZENITH", "notes.not.note": "Not ZENITH HEIGHTS",
            "notes.subdivided": "ZOAR", "notes.subdivision.north": "ZOAR:NORTH",
            "notes.subdivision.north.zip": codes[0], "notes.subdivision.south": "ZOAR:SOUTH",
            "notes.subdivision.south.zip": codes[-1],
            "notes.subdivision.south.florist": south_florist["number"]})

    # ---------------------------------------------------------------- products
    def make_products(self):
        rng = self.rng
        self.products = []
        for n in range(self.scale["products"]):
            item = "%08d" % (10000 + n * 11)
            category = rng.choice(CATEGORIES)
            if rng.random() < 0.3:
                category += " 20%02d" % rng.randint(10, 30)
            flower = rng.choice(FLOWERS)
            name = "%s %s %s" % (rng.choice(COLORS), flower, rng.choice(("Bouquet", "Arrangement", "Basket", "Vase")))
            price = rng.randint(30, 150)
            self.products.append(dict(
                ItemNumber=item, ProductName=name, AbbrProductName=name[:30],
                AltProductName="", BaseItemNumber=item[:6] + "00",
                VariantType=rng.choice(VARIANTS), Occasion=rng.choice(OCCASIONS), FSGFlag="N",
                ExactReplacement="N", FrenchProductName="Bouquet de %s" % flower.lower(),
                ItemSequence=str(1000 + n * 10), ArrangementType=rng.choice(("Vase", "Basket", "Wreath")),
                BouquetWidth=str(rng.randint(8, 30)), BouquetHeight=str(rng.randint(8, 40)),
                KeepsakeProduct=("%08d" % (90000 + n)) if rng.random() < 0.1 else "",
                Color=rng.choice(COLORS), QuarnelleKeepsake="N",
                LongDescription="A %s arrangement of %ss, hand-delivered." % (name.lower(), flower.lower()),
                SuggestedRetailPrice="%d.99" % price, CanadianRetailPrice="%d.99" % (price + 10),
                Category=category, CategoryYear="", ImageName="%s.jpg" % item, LegacyFlag="N",
                DirectoryFlag="Y", ProductOrder=str(n + 1), URLID="p%s" % item, IsCPF="Y"))
        self.recipes = []
        for p in self.products:
            for _ in range(rng.randint(2, 6)):
                price = rng.randint(50, 900)
                self.recipes.append(dict(ItemNumber=p["ItemNumber"],
                                         Description="%s, %s" % (rng.choice(FLOWERS), rng.choice(COLORS)),
                                         Quantity=str(rng.randint(1, 12)), Unit="Stem",
                                         RecipePrice="%d.%02d" % divmod(price, 100),
                                         CanadianRecipePrice="%d.%02d" % divmod(price + 40, 100)))
        # Containers, the arrangements each allows, the extra arrangements
        # that only the flat file knows, and what each florist stocks.
        self.containers = ["%08d" % (50000 + c * 13) for c in range(self.scale["containers"])]
        self.arrangements = []
        extra = 0
        for c in self.containers:
            for p in rng.sample(self.products, min(len(self.products), rng.randint(3, 12))):
                self.arrangements.append(("1000", c, p["ItemNumber"], p["AbbrProductName"],
                                          int(p["ItemSequence"])))
            if rng.random() < 0.3:
                extra += 1
                self.arrangements.append(("2000", c, "%08d" % (70000 + extra),
                                          "LOCAL ARRANGEMENT %d" % extra, 500 + extra))
        self.extra_products = extra
        self.stocks = []
        for f in self.florists:
            if rng.random() < 0.8:
                for c in sorted(rng.sample(self.containers, rng.randint(1, min(4, len(self.containers))))):
                    self.stocks.append((f["number"], c))

    # ----------------------------------------------------------------- writing
    def open(self, *parts):
        path = os.path.join(self.book_dir, *parts)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        return open(path, "w", encoding="latin-1", newline="")

    def write_lines(self, f, lines):
        eol = self.eol
        f.write("".join(line + eol for line in lines))

    def florist_field(self, number):
        return number[:2] + "-" + number[2:]

    def write_citymaster(self):
        lines = []
        cities = self.cities + self.hidden_cities + self.note_cities
        if "dup-city" in self.bad:
            first = self.cities[0]
            cities = cities + [dict(first, number=self.next_city_number, zips=[])]
            self.summary["bad.dup_city_number"] = self.next_city_number
        for c in cities:
            kind, names = c["xref"]
            xref = fixed(kind, 2) + "".join(fixed(n, 30) for n in (names + ["", "", "", ""])[:4])
            lines.append(number(c["number"], 6) + fixed(c["country"], 6) + fixed(c["state"], 6) +
                         fixed(c["name"], 30) + fixed(c["status"], 6) + " " * 60 + xref +
                         fixed("", 12))
        if "short-line" in self.bad:
            lines.insert(len(lines) // 2, "SHORT")
        with self.open("dav", "citymaster.txt") as f:
            self.write_lines(f, lines)
        self.summary["cities"] = (len(self.cities) + len(self.note_cities) +
                                  (1 if "dup-city" in self.bad else 0))
        self.summary["cities_by_state_name"] = len(self.cities) + len(self.note_cities)

    def write_expandedtext(self):
        lines = []
        count = 0
        for f in self.florists:
            for seq, texts in f["texts"]:
                count += 1
                lines.append("E001" + self.florist_field(f["number"]) + seq +
                             "".join(fixed(t, 60) for t in (texts + ["", "", "", ""])[:4]))
        with self.open("dav", "expandedtext.txt") as f:
            self.write_lines(f, lines)
        self.summary["expanded_texts"] = count

    def minimum_entries(self, minimums, count):
        out = ""
        for code, amount, holiday in minimums[:count]:
            out += fixed(code, 3) + fixed(amount, 6) + ("X" if holiday else " ")
        return fixed(out, 10 * count)

    def shop_line(self, f, city_number=None, minimums=None):
        lat, lon = f["lat"], f["lon"]
        if lat is None or lon is None:
            coords = "00.0000 000.0000 "
        else:
            coords = (coordinate(lat, 2) + ("-" if lat < 0 else " ") +
                      coordinate(lon, 3) + ("-" if lon < 0 else " "))
        flag = lambda b: "Y" if b else "N"
        line = ("S001" + self.florist_field(f["number"]) + fixed(f["name"], 30) + fixed(f["name2"], 30) +
                fixed(f["address1"], 30) + fixed(f["address2"], 30) +
                number(city_number if city_number is not None else f["city"]["number"], 6) +
                fixed(f["postal"], 10) + fixed(f["phone1"], 10) + " " * 10 + fixed(f["phone2"], 10) +
                " " * 10 + fixed(f["fax"], 10) + " " * 10 +
                fixed((f["name"] + " " + f["name2"]).strip(), 50) + f["pm_days"] + f["days"] +
                flag(f["send_only"]) + flag(f["mirt"]) + flag(f["hour24"]) + coords +
                self.minimum_entries(minimums or f["minimums"], 9))
        assert len(line) == 383, len(line)
        return line

    def write_shopmaster(self):
        lines = [self.shop_line(f) for f in self.florists]
        if "unknown-city" in self.bad:
            ghost = dict(self.florists[0], number="99999998")
            lines.append(self.shop_line(ghost, city_number=999999))
        if "dup-florist" in self.bad:
            twin = dict(self.florists[1], name="SECOND RECORD FLORIST")
            lines.append(self.shop_line(twin))
        if "bad-minimum" in self.bad:
            lines.append(self.shop_line(dict(self.florists[2], number="99999997"),
                                        minimums=[("ZZ", "10.00", False)]))
        with self.open("dav", "shopmaster.txt") as f:
            self.write_lines(f, lines)
        self.summary["florists"] = len(self.florists)

    def write_facilitymaster(self):
        lines = []
        for fac in self.facilities:
            lines.append(number(fac["number"], 6) + fac["type"] + fixed(fac["name"], 30) +
                         fixed(fac["name2"], 30) + fixed(fac["address1"], 30) +
                         fixed(fac["address2"], 30) + number(fac["city"]["number"], 6) +
                         fixed(fac["postal"], 10) + fixed(fac["phone"], 10) +
                         fixed(fac["tollfree"], 10) + fixed(fac["fax"], 10) + fixed(fac["email"], 60))
        with self.open("dav", "facilitymaster.txt") as f:
            self.write_lines(f, lines)
        self.summary["facilities"] = len(self.facilities)

    def write_directoryweight(self):
        rows = [(lvl, "LEVEL %s LISTING" % lvl, 100 - 4 * int(lvl)) for lvl in DIR_LEVELS]
        rows += [("CR", "CITY RESIDENT", 50), ("CA", "CITY ASB", 20), ("ZR", "ZIP RESIDENT", 40),
                 ("ZA", "ZIP ASB", 10)]
        count = len(rows)
        if "bad-weight" in self.bad:
            rows.append(("-5", "BROKEN LEVEL", 7))
        lines = [fixed(c, 2) + fixed(n, 30) + number(w, 4) for c, n, w in rows]
        with self.open("dav", "directoryweight.txt") as f:
            self.write_lines(f, lines)
        self.summary["weights"] = count

    def directory_line(self, n, rtype, f, city, zcode, fac, terms):
        indicators = {"1": "X X ", "2": " X  ", "3": "   X", "4": "    "}.get(rtype, "    ")
        line = (number(n, 10) + self.florist_field(f["number"]) + rtype +
                (number(city["number"], 6) if city else "      ") + fixed(zcode or "", 10) +
                (number(fac["number"], 6) if fac else "      ") +
                number(self.rng.randint(1, 999), 3) + indicators + self.rng.choice(DIR_LEVELS) +
                " " * 42 + ("Y" if terms["sunday"] else " ") + fixed(terms["seq"], 2) +
                self.minimum_entries(terms["minimums"], 3))
        assert len(line) == 126, len(line)
        return line

    def write_directorymaster(self):
        lines = []
        counts = {"1": 0, "2": 0, "3": 0, "4": 0}
        for n, (rtype, f, city, zcode, fac, terms) in enumerate(self.records):
            counts[rtype] += 1
            lines.append(self.directory_line(n + 1, rtype, f, city, zcode, fac, terms))
        if self.extra_records:
            shared, self.rng = self.rng, random.Random(0)
            for rtype, f, city, zcode, fac, terms in self.extra_records:
                counts[rtype] += 1
                lines.append(self.directory_line(len(lines) + 1, rtype, f, city, zcode, fac, terms))
            self.rng = shared
        extra = len(lines)
        if "unknown-florist" in self.bad:
            ghost = dict(self.florists[0], number="99999996")
            lines.append(self.directory_line(extra + 1, "2", ghost, self.cities[0], None, None,
                                             dict(sunday=False, seq="", minimums=[])))
        if "bad-type" in self.bad:
            lines.append(self.directory_line(extra + 2, "9", self.florists[0], None, None, None,
                                             dict(sunday=False, seq="", minimums=[])))
        if "long-line" in self.bad:
            # Maximum record length is 639; one more character, then a bare LF.
            lines[len(lines) // 2] = fixed(lines[len(lines) // 2], 640)
        with self.open("dav", "directorymaster.txt") as f:
            if "long-line" in self.bad and self.eol == "\r\n":
                f.write("".join(l + ("\n" if len(l) == 640 else "\r\n") for l in lines))
            else:
                self.write_lines(f, lines)
        self.summary.update({"servedby.resident": counts["1"], "servedby.city_asb": counts["2"],
                             "servedby.zip_asb": counts["3"], "servedby.facility": counts["4"]})

    def zip_line(self, n, state, city, code, lat, lon, kind="STD"):
        if lat is None or lon is None:
            coords = "00.0000+000.0000+"
        else:
            coords = (coordinate(lat, 2) + ("-" if lat < 0 else "+") +
                      coordinate(lon, 3) + ("-" if lon < 0 else "+"))
        line = (number(n, 6) + fixed(state, 6) + fixed(city, 30) + fixed(code, 10) +
                fixed("COUNTY", 26) + fixed(kind, 3) + "   " + coords + fixed("", 20))
        assert len(line) == 121, len(line)
        return line

    def write_zipinfo(self):
        us, ca = [], []
        n = 0
        for code, _, city, state, lat, lon, canadian in self.zips:
            n += 1
            (ca if canadian else us).append(self.zip_line(n, state, city, code, lat, lon))
        # Full Canadian codes inside an area, at the area's place: they join
        # the area's entry. A record with a blank code type is not read.
        for code, _, city, state, lat, lon, canadian in self.zips:
            if canadian and self.rng.random() < 0.2:
                n += 1
                ca.append(self.zip_line(n, state, city, code + " 1A%d" % self.rng.randint(0, 9),
                                        lat, lon))
        us.append(self.zip_line(n + 1, "ZZ", "NOWHERE", "00000", 1.0, 1.0, kind=""))
        if "bad-zip" in self.bad:
            us.append(self.zip_line(n + 2, "RI", "BADTOWN", "1234", 41.0, -71.0))
        with self.open("dirfull", "%s-us-zipinfo.txt" % self.args.book) as f:
            self.write_lines(f, us)
        with self.open("dirfull", "%s-cd-zipinfo.txt" % self.args.book) as f:
            self.write_lines(f, ca)
        self.summary["zips.us"] = sum(1 for z in self.zips if not z[6])
        self.summary["zips.ca"] = sum(1 for z in self.zips if z[6])
        self.summary["zips"] = len(self.zips)

    def write_cdifcatm(self):
        lines = ["%04d %s" % (i + 1, c.upper()) for i, c in enumerate(CATEGORIES)]
        for country in ("us", "cd"):
            with self.open("dirfull", "%s-%s-cdifcatm.txt" % (self.args.book, country)) as f:
                self.write_lines(f, lines)

    def write_xml(self):
        book = self.args.book[:1].upper() + self.args.book[1:]
        stem = "%d_%s_" % (self.args.year, book)
        esc = lambda t: t.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
        out = ["<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<ProductList>"]
        for p in self.products:
            out.append("  <Product>")
            for k, v in p.items():
                if k == "CategoryYear":
                    continue
                out.append("    <%s>%s</%s>" % (k, esc(v), k))
            out.append("  </Product>")
        out.append("</ProductList>")
        with self.open("xml", stem + "CPFProducts.xml") as f:
            f.write("\n".join(out) + "\n")
        out = ["<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<RecipeList>"]
        for r in self.recipes:
            out.append("  <RecipeItem>")
            for k, v in r.items():
                out.append("    <%s>%s</%s>" % (k, esc(v), k))
            out.append("  </RecipeItem>")
        out.append("</RecipeList>")
        with self.open("xml", stem + "CPFRecipes.xml") as f:
            f.write("\n".join(out) + "\n")
        self.summary["products.xml"] = len(self.products)
        self.summary["products"] = len(self.products) + self.extra_products
        self.summary["recipe_lines"] = len(self.recipes)

    def write_product_files(self):
        with self.open("dav", "product-containers.txt") as f:
            self.write_lines(f, ["C000001" + "3000" + c + fixed("CONTAINER %s" % c, 40) + " " * 35
                                 for c in self.containers])
        with self.open("dav", "product-arrangements.txt") as f:
            self.write_lines(f, ["A000001" + t + c + p + fixed(d, 40) + " " * 10 + number(s, 10) +
                                 "   " for t, c, p, d, s in self.arrangements])
        with self.open("dav", "product-customers.txt") as f:
            self.write_lines(f, ["P0000010001" + self.florist_field(n) + c + " " * 32
                                 for n, c in self.stocks])
        self.summary["containers"] = len(self.containers)
        self.summary["stocking_florists"] = len({n for n, _ in self.stocks})

    def add_send_only_sample(self):
        """A send-only florist resident in the sample city; no random draws."""
        c = self.cities[len(self.cities) // 2]
        zcode, _, _, _, lat, lon, canadian = self.zips[c["zips"][0]]
        numbers = {f["number"] for f in self.florists}
        number_ = next(n for n in ("%02d%06d" % (98, 999999 - i) for i in range(100)) if n not in numbers)
        f = dict(number=number_, name="SEND ONLY SAMPLE FLOWERS", name2="", address1="1 SAMPLE WAY",
                 address2="", city=c, postal=zcode, canadian=canadian, phone1="4015550199", phone2="",
                 fax="", pm_days=" " * 7, days=" " * 7, send_only=True, mirt=True, hour24=False,
                 lat=lat, lon=lon, minimums=[("MO", "20.00", False)], sunday=False, texts=[])
        self.florists.append(f)
        terms = dict(sunday=False, seq="", minimums=f["minimums"])
        # Written after every other record, with draws of its own: the rest
        # of the release keeps its bytes.
        self.extra_records.append(("1", f, c, zcode if canadian else zcode[:5], None, terms))
        self.summary["sample.send_only"] = number_

    def add_crowded_city(self, count):
        """count florists resident in the sample city, after every other record; no random draws."""
        c = self.cities[len(self.cities) // 2]
        zcode, _, _, _, lat, lon, canadian = self.zips[c["zips"][0]]
        numbers = {f["number"] for f in self.florists}
        added = []
        for n in ("%02d%06d" % (97, i) for i in range(1000000)):
            if len(added) == count:
                break
            if n in numbers:
                continue
            f = dict(number=n, name="CROWDED FLOWERS %d" % len(added), name2="",
                     address1="%d MARKET ST" % (len(added) + 1), address2="", city=c, postal=zcode,
                     canadian=canadian, phone1="401555%04d" % (len(added) % 10000), phone2="", fax="",
                     pm_days=" " * 7, days=" " * 7, send_only=False, mirt=True, hour24=False,
                     lat=lat, lon=lon, minimums=[("MO", "20.00", False)], sunday=False, texts=[])
            added.append(f)
            terms = dict(sunday=False, seq="", minimums=f["minimums"])
            self.extra_records.append(("1", f, c, zcode if canadian else zcode[:5], None, terms))
        self.florists.extend(added)
        self.summary.update({"crowded.city": c["number"], "crowded.city.name": c["name"],
                             "crowded.city.state": c["state"],
                             "crowded.zip": zcode if canadian else zcode[:5], "crowded.florists": count,
                             "crowded.first": added[0]["number"] if added else "",
                             "crowded.last": added[-1]["number"] if added else ""})

    def write_samples(self):
        f = self.florists[0]
        self.summary["sample.florist"] = f["number"]
        self.summary["sample.florist.names"] = (f["name"] + (" " + f["name2"] if f["name2"] else ""))
        self.summary["sample.florist.city_number"] = f["city"]["number"]
        self.summary["sample.florist.city"] = f["city"]["name"]
        self.summary["sample.florist.state"] = f["city"]["state"]
        self.summary["sample.florist.phone1"] = f["phone1"]
        c = self.cities[len(self.cities) // 2]
        self.summary["sample.city"] = c["number"]
        self.summary["sample.city.name"] = c["name"]
        self.summary["sample.city.state"] = c["state"]
        z = next(z for z in self.zips if not z[6] and z[4] is not None)
        self.summary["sample.zip"] = z[0]
        self.summary["sample.zip.latitude"] = "%.4f" % z[4]
        self.summary["sample.zip.longitude"] = "%.4f" % z[5]
        fac = self.facilities[0]
        self.summary["sample.facility"] = fac["number"]
        self.summary["sample.facility.name"] = fac["name"]
        self.summary["sample.facility.city_number"] = fac["city"]["number"]
        # A facility that florists serve, for the facility part of a florist
        # search: its name as the directory holds it, its city and the
        # florists that serve it.
        serving = {}
        for r in self.records:
            if r[0] == "4" and not r[4]["name2"] and not r[1]["send_only"]:
                serving.setdefault(r[4]["number"], (r[4], set()))[1].add(r[1]["number"])
        if serving:
            fac, florists = max(serving.values(), key=lambda v: (len(v[1]), -v[0]["number"]))
            self.summary["sample.served_facility"] = fac["number"]
            self.summary["sample.served_facility.name"] = fac["name"]
            self.summary["sample.served_facility.city"] = fac["city"]["name"]
            self.summary["sample.served_facility.state"] = fac["city"]["state"]
            self.summary["sample.served_facility.florists"] = ",".join(sorted(florists))

    def write_deltas(self, groups):
        """One directory delta response in the repository, as feedpull keeps it."""
        rng = self.rng
        year, book = self.args.year, self.args.book
        esc = lambda t: t.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
        deltas = []

        def delta(kind, root, fields):
            base = [("CreateDate", "11/%02d/%d" % (1 + len(deltas) % 28, year)),
                    ("AxDirYear", str(year)), ("AxDirBook", book.upper()), ("AxUpdatePOS", "Y")]
            inner = "<%s>%s</%s>" % (root, "".join("<%s>%s</%s>" % (k, esc(v), k)
                                                    for k, v in base + fields), root)
            deltas.append((kind, len(deltas) + 1, inner))

        counts = {}
        for g in range(groups):
            state_city = self.cities[rng.randrange(len(self.cities))]
            state = state_city["state"]
            city_number = self.next_city_number + 100 + g
            city_name = "DELTA TOWN %d" % (g + 1)
            zcode = "%05d" % (99000 + g) if state_city["country"] == "USA" else "X9%s" % chr(65 + g % 26)
            lat = 40.0 + rng.uniform(-5, 5)
            lon = -90.0 + rng.uniform(-10, 10)
            florist = "%02d%06d" % (98, g + 1)
            delta("Citys", "DeltaCity", [("AxStatus", "A"), ("AxCityNmbr", str(city_number)),
                                        ("AxCntryCode", state_city["country"]), ("AxStateCode", state),
                                        ("AxCity", city_name), ("AxDirCtrl", ""), ("AxCommentType", "")])
            delta("Zips", "DeltaZip", [("AxStatus", "A"), ("AxCityNmbr", str(city_number)),
                                      ("AxLatitude", "%.4f" % lat), ("AxLongitude", "%.4f" % lon),
                                      ("PostalCode", zcode if state_city["country"] == "USA" else zcode + " 1A1")])
            shop = [("AxStatus", "A"), ("Customer", florist), ("AxShopName1", "DELTA FLOWERS %d" % (g + 1)),
                    ("Addr1", "%d MAIN ST" % (g + 1)), ("AxCityNmbr", str(city_number)),
                    ("PostalCode", zcode), ("AxPhone1", self.phone()), ("AxMirtInd", "Y"),
                    ("AxNameOnDir", "DELTA FLOWERS %d" % (g + 1)), ("AxLatitude", "%.4f" % lat),
                    ("AxLongitude", "%.4f" % lon), ("AxMinimumCd01", "MO"), ("AxMinimumAmt01", "25.00"),
                    ("AxHolidayInd01", ""), ("AxClosedSun", "true")]
            delta("Shops", "DeltaShop", shop)
            delta("Lists", "DeltaList", [("AxStatus", "A"), ("Customer", florist), ("AxRecType", "1"),
                                        ("AxCityNmbr", str(city_number)), ("PostalCode", zcode),
                                        ("AxCityRES", "X"), ("AxZipRes", "X"), ("AxDirLevel", "01"),
                                        ("AxMinimumCd01", "MO"), ("AxMinimumAmt01", "25.00"),
                                        ("AxMirtRotNbr", str(rng.randint(1, 999)))])
            delta("Etext", "DeltaEtext", [("AxStatus", "A"), ("Customer", florist), ("AxExpSeqx", "01"),
                                         ("AxExpText1", rng.choice(TEXT_LINES))])
            delta("Facls", "DeltaFacl", [("AxStatus", "A"), ("AxFacility", str(900000 + g)),
                                        ("AxFacName1", "DELTA MEMORIAL HOSPITAL %d" % (g + 1)),
                                        ("Addr1", "1 HOSPITAL RD"), ("AxCityNmbr", str(city_number)),
                                        ("PostalCode", zcode), ("AxPhone1", self.phone()), ("AxType", "H")])
            other = self.cities_by_state[state][0]
            delta("Lists", "DeltaList", [("AxStatus", "A"), ("Customer", florist), ("AxRecType", "2"),
                                        ("AxCityNmbr", str(other["number"])), ("AxCityASB", "X"),
                                        ("AxOpenSunday", "Y"), ("AxExpSeqx", "01"),
                                        ("AxMirtRotNbr", str(rng.randint(1, 999)))])
            old = self.florists[g % len(self.florists)]
            delta("Shops", "DeltaShop", [("AxStatus", "C"), ("Customer", old["number"]),
                                        ("AxShopName1", old["name"]), ("Addr1", "%d NEW ST" % (g + 1)),
                                        ("AxCityNmbr", str(old["city"]["number"])),
                                        ("PostalCode", old["postal"]), ("AxPhone1", self.phone()),
                                        ("AxMirtInd", "Y"), ("AxMinimumCd01", "MO"),
                                        ("AxMinimumAmt01", "30.00")])
        for kind, _, _ in deltas:
            counts[kind] = counts.get(kind, 0) + 1
        if not deltas:
            return
        body = "".join("<b:Delta><b:Book>%s</b:Book><b:Year>%d</b:Year><b:DeltaType>%s</b:DeltaType>"
                       "<b:DeltaXml>%s</b:DeltaXml><b:SequenceID>%d</b:SequenceID>"
                       "<b:Date>%d-11-01T00:00:00</b:Date></b:Delta>" % (book.upper(), year, kind,
                                                                          esc(inner), seq, year)
                       for kind, seq, inner in deltas)
        response = ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>"
                    "<GetDirectoryDeltaUpdatesResponse xmlns=\"http://example.invalid/ws\">"
                    "<GetDirectoryDeltaUpdatesResult xmlns:b=\"http://example.invalid/entity\" "
                    "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><b:Status>0</b:Status>"
                    "<b:Deltas>%s</b:Deltas></GetDirectoryDeltaUpdatesResult>"
                    "</GetDirectoryDeltaUpdatesResponse></s:Body></s:Envelope>\n" % body)
        name = "%d%sDeltaDirectory%020d_%020d.xml" % (year, book, 1, len(deltas))
        with open(os.path.join(self.book_dir, "deltas", name), "w", encoding="ascii") as f:
            f.write(response)
        for kind, n in counts.items():
            self.summary["deltas." + kind] = n
        self.summary["deltas"] = len(deltas)

    # ------------------------------------------- deltas for the integration test
    # --integration-deltas: one directory and one product response file in the
    # repository, each kind added, changed and deleted, with the expected
    # outcome in the summary under "idelta.". Uses no random numbers, so the
    # release itself is the same with or without it.
    def write_integration_deltas(self):
        year, book = self.args.year, self.args.book
        esc = lambda t: t.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
        out = {}
        us_cities = [c for c in self.cities if c["country"] == "USA"]
        renamed, overridden = us_cities[1], us_cities[2]
        new_city = self.next_city_number + 500
        new_florist = "98000001"
        changed, deleted, kept = self.florists[1], self.florists[2], self.florists[3]
        fac_changed, fac_deleted = self.facilities[0], self.facilities[1]
        gone_zip = next(z[0] for z in self.zips[5:] if not z[6])

        def fields_xml(fields):
            return "".join("<%s>%s</%s>" % (k, esc(v), k) for k, v in fields)

        def doc(root, fields):
            return "<%s>%s</%s>" % (root, fields_xml(fields), root)

        def response(result, element, deltas):
            """deltas: (DeltaType, sequence, inner document, b:Action or "")."""
            body = ""
            for kind, seq, inner, action in deltas:
                action = "<b:Action>%s</b:Action>" % action if action else ""
                body += ("<%s><b:Book>%s</b:Book><b:Year>%d</b:Year>%s<b:DeltaType>%s</b:DeltaType>"
                         "<b:DeltaXml>%s</b:DeltaXml><b:SequenceID>%d</b:SequenceID></%s>"
                         % (element, book.upper(), year, action, kind, esc(inner), seq, element))
            op = result.replace("Result", "Response")
            return ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>"
                    "<%s xmlns=\"http://example.invalid/ws\"><%s xmlns:b=\"http://example.invalid/entity\" "
                    "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><b:Status>0</b:Status>"
                    "<b:Deltas>%s</b:Deltas></%s></%s></s:Body></s:Envelope>\n"
                    % (op, result, body, result, op))

        def write(name, text):
            with open(os.path.join(self.book_dir, "deltas", name), "w", encoding="ascii") as f:
                f.write(text)

        def base(status, day):
            return [("CreateDate", "11/%02d/%d 10:30:00" % (day, year)), ("AxDirYear", str(year)),
                    ("AxDirBook", book.upper()), ("AxUpdatePOS", "Y"), ("AxStatus", status)]

        def city(status, number, c, name, day):
            return base(status, day) + [("AxCityNmbr", str(number)), ("AxCntryCode", "USA"),
                                        ("AxStateCode", c["state"]), ("AxCity", name)]

        state = renamed["state"]
        directory = [
            # The later sequence comes first in the file: order is by number.
            ("Citys", 1002, "DeltaCity", city("C", overridden["number"], overridden, "SECOND NAME", 3)),
            ("Citys", 1001, "DeltaCity", city("C", overridden["number"], overridden, "FIRST NAME", 2)),
            ("Citys", 1003, "DeltaCity", city("C", renamed["number"], renamed, "RENAMED TOWN", 4)),
            ("Citys", 1004, "DeltaCity", city("A", new_city, renamed, "DELTA TOWN", 5)),
            ("Zips", 1005, "DeltaZip", base("A", 6) + [("AxCityNmbr", str(new_city)), ("PostalCode", "99001"),
                                                      ("AxLatitude", "41.5000"), ("AxLongitude", "-71.2500")]),
            ("Zips", 1006, "DeltaZip", base("D", 6) + [("PostalCode", gone_zip)]),
            ("Facls", 1007, "DeltaFacl", base("C", 7) + [
                ("AxFacility", str(fac_changed["number"])), ("AxCityNmbr", str(fac_changed["city"]["number"])),
                ("AxFacName1", "RENAMED HOSPITAL"), ("AxType", "H"), ("PostalCode", fac_changed["postal"])]),
            ("Facls", 1008, "DeltaFacl", base("D", 7) + [("AxFacility", str(fac_deleted["number"]))]),
            ("Etext", 1009, "DeltaEtext", base("A", 8) + [("Customer", new_florist), ("AxExpSeqx", "01"),
                                                         ("AxExpText1", "DELTA TEXT LINE")]),
            ("Shops", 1010, "DeltaShop", base("A", 8) + [
                ("Customer", new_florist), ("AxShopName1", "DELTA FLOWERS"), ("Addr1", "1 DELTA ST"),
                ("AxCityNmbr", str(new_city)), ("PostalCode", "99001"), ("AxPhone1", "4015550101"),
                ("AxMinimumCd01", "MO"), ("AxMinimumAmt01", "25.00")]),
            ("Shops", 1011, "DeltaShop", base("C", 8) + [
                ("Customer", changed["number"]), ("AxShopName1", "CHANGED FLOWERS"),
                ("AxCityNmbr", str(changed["city"]["number"])), ("PostalCode", changed["postal"]),
                ("AxPhone1", "4015550202")]),
            ("Shops", 1012, "DeltaShop", base("D", 8) + [("Customer", deleted["number"])]),
            ("Shops", 1013, "DeltaShop", base("C", 8) + [
                ("Customer", kept["number"]), ("AxShopName1", "NEVER SEEN"), ("AxCityNmbr", "999999")]),
            ("Lists", 1014, "DeltaList", base("A", 9) + [
                ("Customer", new_florist), ("AxRecType", "1"), ("AxCityNmbr", str(new_city)),
                ("PostalCode", "99001"), ("AxCityRES", "X"), ("AxZipRes", "X"), ("AxDirLevel", "05"),
                ("AxExpSeqx", "01"), ("AxMirtRotNbr", "12")]),
            ("Lists", 1015, "DeltaList", base("A", 9) + [
                ("Customer", new_florist), ("AxRecType", "2"), ("AxCityNmbr", str(renamed["number"])),
                ("AxCityASB", "X"), ("AxDirLevel", "03"), ("AxMirtRotNbr", "13")]),
        ]
        write("%d%sDeltaDirectory%020d_%020d.xml" % (year, book, 1001, 1015),
              response("GetDirectoryDeltaUpdatesResult", "b:Delta",
                       [(kind, seq, doc(root, fields), "") for kind, seq, root, fields in directory]))

        deleted_product, replaced = self.products[3], self.products[5]
        allowed = {}
        for _, c, item, _, _ in self.arrangements:
            allowed.setdefault(c, []).append(item)
        stocked = {}
        for n, c in self.stocks:
            stocked.setdefault(n, set()).add(c)
        gainer = next(f for f in self.florists[4:] if set(self.containers) - stocked.get(f["number"], set()))
        gained = sorted(set(self.containers) - stocked.get(gainer["number"], set()))[0]
        loser = next(f for f in self.florists[4:] if stocked.get(f["number"]) and f is not gainer)
        lost = sorted(stocked[loser["number"]])[0]

        def product(status, item, name, day, recipe=()):
            # A product's inner document nests its fields one level deeper.
            fields = base(status, day) + [("ItemNumber", item), ("AbbrProductName", name),
                                          ("ProductName", name), ("ItemSequence", "777")]
            lines = "".join(doc("RecipeItem", line) for line in recipe)
            return "<ProductDelta>%s<RecipeItems>%s</RecipeItems></ProductDelta>" % (
                doc("Product", fields), lines)

        def container(status, florist, item, day):
            return doc("DeltaProdContainer", base("", day) + [("Customer", florist), ("AoCdifItem", item),
                                                               ("AoItemStatus", status)])

        rose = [("ItemNumber", "88800001"), ("Description", "Rose, Red"), ("Quantity", "12"),
                ("Unit", "Stem"), ("RecipePrice", "1.50"), ("CanadianRecipePrice", "1.90")]
        products = [
            ("Product", 2001, product("A", deleted_product["ItemNumber"], "", 10), "Delete"),
            ("Product", 2002, product("A", replaced["ItemNumber"], "DELTA CHANGED NAME", 11), "Update"),
            ("Product", 2003, product("A", "88800001", "DELTA NEW BOUQUET", 12, [rose]), "Add"),
            ("ProdContai", 2004, container("A", gainer["number"], gained, 13), ""),
            ("ProdContai", 2005, container("D", loser["number"], lost, 14), ""),
        ]
        write("%d%sDeltaProduct%020d_%020d.xml" % (year, book, 2001, 2005),
              response("GetProductDeltaUpdatesResult", "b:ProductDelta", products))

        out.update({
            "city.renamed": renamed["number"], "city.renamed.name": "RENAMED TOWN",
            "city.renamed.old_name": renamed["name"], "city.overridden": overridden["number"],
            "city.overridden.name": "SECOND NAME", "city.added": new_city, "city.added.name": "DELTA TOWN",
            "city.state": state, "zip.added": "99001", "zip.deleted": gone_zip,
            "facility.changed": fac_changed["number"], "facility.changed.name": "RENAMED HOSPITAL",
            "facility.deleted": fac_deleted["number"],
            "florist.added": new_florist, "florist.added.names": "DELTA FLOWERS",
            "florist.added.phone1": "4015550101", "florist.added.text": "DELTA TEXT LINE",
            "florist.changed": changed["number"], "florist.changed.names": "CHANGED FLOWERS",
            "florist.changed.phone1": "4015550202", "florist.deleted": deleted["number"],
            "florist.kept": kept["number"],
            "florist.kept.names": (kept["name"] + (" " + kept["name2"] if kept["name2"] else "")),
            "product.deleted": deleted_product["ItemNumber"], "product.replaced": replaced["ItemNumber"],
            "product.replaced.name": "DELTA CHANGED NAME", "product.added": "88800001",
            "product.added.name": "DELTA NEW BOUQUET",
            "container.gainer": gainer["number"], "container.gained": gained,
            "container.gained.items": ",".join(sorted(set(allowed.get(gained, [])))),
            "container.loser": loser["number"], "container.lost": lost,
            "container.lost.items": ",".join(sorted(set(allowed.get(lost, [])))),
            "latest_date": "Nov 14, %d" % year,
        })
        for k, v in out.items():
            self.summary["idelta." + k] = v

    def run(self):
        a = self.args
        self.book_dir = os.path.join(a.root, "%d%s" % (a.year, a.book))
        self.make_places()
        self.make_florists()
        self.make_facilities()
        self.make_servedbys()
        self.make_products()
        self.make_note_cities()
        if a.send_only_sample:
            self.add_send_only_sample()
        if a.crowded_city:
            self.add_crowded_city(a.crowded_city)
        for f, name in zip(self.florists, a.florist_name):
            f["name"], f["name2"] = name, ""
        self.write_citymaster()
        self.write_expandedtext()
        self.write_shopmaster()
        self.write_facilitymaster()
        self.write_directoryweight()
        self.write_directorymaster()
        self.write_zipinfo()
        self.write_cdifcatm()
        self.write_xml()
        self.write_product_files()
        self.write_samples()
        os.makedirs(os.path.join(self.book_dir, "deltas"), exist_ok=True)
        self.write_deltas(a.deltas)
        if a.integration_deltas:
            self.write_integration_deltas()
        params = a.params or os.path.join(a.root, "dirmill.params")
        with open(params, "w") as f:
            f.write("%d\n%s\nsample release, seed %d\n%s\n" % (a.year, a.book, a.seed, a.root))
        if a.summary:
            with open(a.summary, "w") as f:
                for k in sorted(self.summary):
                    f.write("%s=%s\n" % (k, self.summary[k]))


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--root", required=True, help="release root: the parent of <year><book>/")
    p.add_argument("--year", type=int, default=2026)
    p.add_argument("--book", default="ndj")
    p.add_argument("--scale", choices=sorted(SCALES), default="small")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--florists", type=int, default=0, help="override the scale's florist count")
    p.add_argument("--served", default="", metavar="MIN,MAX",
                   help="override the scale's range of places each florist serves (a denser book)")
    p.add_argument("--bad", default="", help="comma-separated faults: " + ", ".join(BAD_KINDS))
    p.add_argument("--crlf", action="store_true", help="CR LF line ends in the flat files")
    p.add_argument("--deltas", type=int, default=0,
                   help="groups of directory deltas to put in the repository")
    p.add_argument("--integration-deltas", action="store_true",
                   help="directory and product deltas of every kind for the integration test")
    p.add_argument("--send-only-sample", action="store_true",
                   help="add a send-only florist resident in the sample city")
    p.add_argument("--crowded-city", type=int, default=0, metavar="N",
                   help="add N florists resident in the sample city")
    p.add_argument("--florist-name", action="append", default=[], metavar="NAME",
                   help="the shop name of the next florist in order, from the first (repeatable)")
    p.add_argument("--params", help="parameters file (default: ROOT/dirmill.params)")
    p.add_argument("--summary", help="write counts and sample records to this file")
    args = p.parse_args(argv)
    args.bad = [b for b in args.bad.split(",") if b]
    for name in args.florist_name:
        try:
            name.encode("latin-1")
        except UnicodeEncodeError:
            p.error("--florist-name %r has a character outside Latin-1" % name)
    if args.served:
        try:
            lo, hi = (int(v) for v in args.served.split(","))
        except ValueError:
            p.error("--served takes MIN,MAX, two whole numbers")
        if not 1 <= lo <= hi:
            p.error("--served needs 1 <= MIN <= MAX")
        args.served = (lo, hi)
    for b in args.bad:
        if b not in BAD_KINDS:
            p.error("unknown --bad kind %s" % b)
    args.root = os.path.abspath(args.root)
    Release(args).run()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
