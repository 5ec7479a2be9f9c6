#!/usr/bin/env python3
"""Writes the generated documents of the analyzer's labelled corpus (generated/*.md).

Documents of several kinds (contracts, letters, medical reports, court decisions, e-mails, HR forms),
French and English, assembled from sentence patterns with names, companies, places and identifiers
drawn from pools written here. Entities are marked inline as [[TYPE|text]]. Identifiers are made valid
by their check rules; the negatives (wrong keys, amounts, references, ordinary capitalised words) are
left unmarked. Deterministic: the same seed gives the same files.
"""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "generated")

FIRST_FR = ["Jean", "Marie", "Sophie", "Nicolas", "Isabelle", "Thomas", "Camille", "Julien", "Nathalie",
            "Antoine", "Élodie", "François", "Hélène", "Mathieu", "Céline", "Karim", "Fatima", "Mohamed",
            "Yasmine", "Mamadou", "Aïcha", "Olivier", "Sandrine", "Lucas", "Chloé", "Amandine", "Rémi",
            "Gaëlle", "Yannick", "Maëlle", "Thibault", "Ségolène", "Grégoire", "Bérénice", "Aurélien",
            "Jean-Pierre", "Marie-Claire", "Anne-Sophie", "Loïc", "Soizic", "Nadia", "Rachid", "Inès"]
FIRST_EN = ["John", "Mary", "James", "Emily", "Michael", "Sarah", "David", "Jennifer", "Robert", "Laura",
            "William", "Olivia", "Daniel", "Hannah", "Christopher", "Rebecca", "Patrick", "Siobhan", "Graham"]
LAST = ["Dupont", "Martin", "Bernard", "Lefèvre", "Moreau", "Garnier", "Rousseau", "Fournier", "Girard",
        "Bonnet", "Lambert", "Fontaine", "Chevalier", "Robin", "Masson", "Benali", "Haddad", "Diallo",
        "Traoré", "Nguyen", "Kowalski", "Ferreira", "Le Goff", "Kerjean", "Delacroix", "Marchetti",
        "Brunet", "Perrin", "Carpentier", "Ouattara", "Mbappé", "Quéméner", "Abgrall", "Vasseur"]
LAST_EN = ["Smith", "Johnson", "Williams", "Brown", "Taylor", "Anderson", "Thompson", "Whitfield",
           "Harrington", "O'Connor", "McAllister", "Fletcher", "Okafor", "Kowalczyk"]
COMPANY_NAMES = ["Batiplus", "Soluxia", "Horizon Conseil", "Transports Mercier", "Optimeo", "Boulangerie Lemaire",
                 "Atelier Kerbrat", "Imprimerie Vasseur", "Garage Delmas", "Domaine Marchetti"]
COMPANY_EN = ["Globex", "Initech", "Veridian Dynamics", "Harrington Logistics", "Bluewater Analytics"]
FORMS_AFTER = ["SARL", "SAS", "SA", "EURL", "SASU"]
CITIES = ["Paris", "Lyon", "Marseille", "Toulouse", "Nantes", "Bordeaux", "Lille", "Rennes", "Strasbourg",
          "Montpellier", "Grenoble", "Dijon", "Angers", "Brest", "Limoges", "Amiens", "Nancy", "Metz", "Rouen",
          "Caen", "Saint-Étienne", "Aix-en-Provence", "Clermont-Ferrand", "La Rochelle", "Annecy", "Vannes",
          "Quimper", "Besançon", "Poitiers", "Perpignan"]
CITIES_EN = ["London", "Manchester", "Boston", "Dublin", "Edinburgh", "Chicago"]
POSTCODES = {"Paris": "75011", "Lyon": "69003", "Marseille": "13006", "Toulouse": "31000", "Nantes": "44000",
             "Bordeaux": "33000", "Lille": "59000", "Rennes": "35000", "Strasbourg": "67000",
             "Montpellier": "34000", "Grenoble": "38000", "Dijon": "21000", "Angers": "49000", "Brest": "29200",
             "Limoges": "87000", "Amiens": "80000", "Nancy": "54000", "Metz": "57000", "Rouen": "76000",
             "Caen": "14000", "Saint-Étienne": "42000", "Aix-en-Provence": "13100", "Clermont-Ferrand": "63000",
             "La Rochelle": "17000", "Annecy": "74000", "Vannes": "56000", "Quimper": "29000",
             "Besançon": "25000", "Poitiers": "86000", "Perpignan": "66000"}
STREETS = ["rue de la République", "avenue Jean Jaurès", "boulevard Haussmann", "rue des Lilas", "place Bellecour",
           "chemin des Vignes", "impasse du Moulin", "allée des Tilleuls", "quai de la Fosse", "rue Victor Hugo",
           "rue du Général Leclerc", "avenue de la Libération", "rue Saint-Honoré", "boulevard Gambetta"]
STREETS_EN = ["Baker Street", "Oxford Road", "Station Road", "Church Lane", "Park Avenue", "Elm Street"]
MONTHS_FR = ["janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre",
             "novembre", "décembre"]
MONTHS_EN = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
             "November", "December"]
NATIONALITIES_FR = ["française", "marocaine", "algérienne", "portugaise", "italienne", "sénégalaise", "tunisienne"]
NATIONALITIES_EN = ["French", "German", "Irish", "Polish", "Nigerian", "Italian"]

rnd = random.Random(20240312)


def m(kind, text):
    return f"[[{kind}|{text}]]"


def luhn_digit(body):
    total = 0
    for i, c in enumerate(reversed(body)):
        d = int(c)
        if i % 2 == 0:
            d *= 2
            if d > 9:
                d -= 9
        total += d
    return str((10 - total % 10) % 10)


def siren():
    body = str(rnd.randint(1, 9)) + "".join(str(rnd.randint(0, 9)) for _ in range(7))
    return body + luhn_digit(body)


def bad_siren():
    s = siren()
    return s[:-1] + str((int(s[-1]) + rnd.randint(1, 9)) % 10)


def siret(base=None):
    base = base or siren()
    body = base + "".join(str(rnd.randint(0, 9)) for _ in range(4))
    return body + luhn_digit(body)


def group3(s):
    return " ".join(s[i:i + 3] for i in range(0, 9, 3))


def siret_text(s):
    return group3(s[:9]) + " " + s[9:] if rnd.random() < 0.6 else s


def siren_text(s):
    return group3(s) if rnd.random() < 0.7 else s


def tva(s):
    return "FR%02d%s" % ((12 + 3 * (int(s) % 97)) % 97, s)


def tva_text(s):
    t = tva(s)
    return t if rnd.random() < 0.5 else f"{t[:2]} {t[2:4]} {group3(t[4:])}"


def nir():
    sex = rnd.choice("12")
    year = "%02d" % rnd.randint(40, 99)
    month = "%02d" % rnd.randint(1, 12)
    dept = rnd.choice(["75", "69", "13", "2A", "2B", "33", "44", "29", "59"])
    commune = "%03d" % rnd.randint(1, 500)
    order = "%03d" % rnd.randint(1, 999)
    number = sex + year + month + dept + commune + order
    value = int(number.replace("2A", "19").replace("2B", "18"))
    key = "%02d" % (97 - value % 97)
    if rnd.random() < 0.6:
        return f"{sex} {year} {month} {dept} {commune} {order} {key}"
    return number + key


def bad_nir():
    n = nir().replace(" ", "")
    return n[:-2] + "%02d" % ((int(n[-2:]) + 1) % 97)


def iban_fr():
    bban = "".join(str(rnd.randint(0, 9)) for _ in range(23))
    rearranged = bban + "1527" + "00"  # F=15 R=27
    key = 98 - int(rearranged) % 97
    compact = "FR%02d%s" % (key, bban)
    if rnd.random() < 0.7:
        return " ".join(compact[i:i + 4] for i in range(0, len(compact), 4))
    return compact


def iban_other():
    return rnd.choice(["DE89 3704 0044 0532 0130 00", "GB82 WEST 1234 5698 7654 32", "BE68 5390 0754 7034",
                       "ES91 2100 0418 4502 0005 1332", "IT60 X054 2811 1010 0000 0123 456",
                       "NL91 ABNA 0417 1643 00", "CH93 0076 2011 6238 5295 7"])


def bad_iban():
    i = iban_fr().replace(" ", "")
    last = str((int(i[-1]) + 1) % 10)
    return i[:-1] + last


def phone_fr():
    digits = [rnd.choice("1234567"), *[("%02d" % rnd.randint(0, 99)) for _ in range(4)]]
    style = rnd.random()
    if style < 0.4:
        return "0" + digits[0] + " " + " ".join(digits[1:])
    if style < 0.55:
        return "0" + digits[0] + "." + ".".join(digits[1:])
    if style < 0.7:
        return "0" + digits[0] + "".join(digits[1:])
    if style < 0.9:
        return "+33 " + digits[0] + " " + " ".join(digits[1:])
    return "+33 (0)" + digits[0] + " " + " ".join(digits[1:])


def phone_en():
    return rnd.choice(["+44 20 7946 0%03d" % rnd.randint(0, 999), "+1 (415) 555-0%03d" % rnd.randint(100, 199),
                       "+44 161 496 0%03d" % rnd.randint(0, 999), "+353 1 555 %04d" % rnd.randint(0, 9999)])


def ascii_fold(s):
    table = str.maketrans("éèêëàâäîïôöùûüçÉÈÊÀÂÎÔÙÇ", "eeeeaaaiioouuucEEEAAIOUC")
    return s.translate(table)


def email(first, last):
    domain = rnd.choice(["exemple.fr", "cabinet-avocats.fr", "mail.example.com", "orange.fr", "chu-nord.fr",
                         "entreprise.co.uk"])
    local = ascii_fold(first).lower().replace(" ", "") + rnd.choice([".", "_", ""]) + \
        ascii_fold(last).lower().replace(" ", "").replace("'", "")
    return f"{local}@{domain}"


def url():
    return rnd.choice(["https://www.exemple.fr/dossier/%d" % rnd.randint(1, 9999),
                       "http://intranet.example.com/patients?id=%d" % rnd.randint(1, 99999),
                       "www.cabinet-%s.fr" % rnd.choice(["durand", "lemaire", "kerjean"]),
                       "https://portail.example.org/suivi/%05d" % rnd.randint(1, 99999)])


def ipv4():
    return "%d.%d.%d.%d" % (rnd.choice([10, 172, 192, 81, 212]), rnd.randint(0, 255), rnd.randint(0, 255),
                            rnd.randint(1, 254))


def ipv6():
    return rnd.choice(["2001:db8::%x" % rnd.randint(1, 0xffff), "fe80::1ff:fe23:4567:%x" % rnd.randint(1, 0xfff),
                       "2a01:e35:8b2c:1a0::%x" % rnd.randint(1, 0xff)])


def date_fr():
    day = rnd.randint(1, 28)
    month = rnd.randint(1, 12)
    year = rnd.randint(1950, 2025)
    style = rnd.random()
    if style < 0.35:
        return "%02d/%02d/%d" % (day, month, year)
    if style < 0.7:
        return "%s %s %d" % ("1er" if day == 1 else day, MONTHS_FR[month - 1], year)
    if style < 0.8:
        return "%d-%02d-%02d" % (year, month, day)
    if style < 0.9:
        return "%02d.%02d.%d" % (day, month, year)
    return "%d %s" % (day, MONTHS_FR[month - 1])


def date_en():
    day = rnd.randint(1, 28)
    month = MONTHS_EN[rnd.randint(0, 11)]
    year = rnd.randint(1950, 2025)
    return rnd.choice([f"{month} {day}, {year}", f"{day} {month} {year}", f"{month} {year}"])


def time_fr():
    return rnd.choice(["%dh%02d" % (rnd.randint(8, 19), rnd.choice([0, 15, 30, 45])),
                       "%02d:%02d" % (rnd.randint(8, 19), rnd.choice([0, 15, 30, 45]))])


def time_en():
    return rnd.choice(["%d:%02d pm" % (rnd.randint(1, 11), rnd.choice([0, 15, 30])),
                       "%02d:%02d" % (rnd.randint(8, 19), rnd.choice([0, 15, 30, 45]))])


def person_fr():
    return rnd.choice(FIRST_FR), rnd.choice(LAST)


def person_en():
    return rnd.choice(FIRST_EN), rnd.choice(LAST_EN)


def full(first, last, style=None):
    style = style if style is not None else rnd.random()
    if style < 0.7:
        return f"{first} {last}"
    if style < 0.85:
        return f"{first} {last.upper()}"
    return f"{last.upper()} {first}"


def company():
    name = rnd.choice(COMPANY_NAMES)
    style = rnd.random()
    if style < 0.4:
        return "la société " + m("ORGANISATION", name)
    if style < 0.7:
        return "la société " + m("ORGANISATION", f"{name} {rnd.choice(FORMS_AFTER)}")
    return "la " + m("ORGANISATION", f"{rnd.choice(['SARL', 'SAS', 'SCI'])} {name}")


def address_fr(city=None):
    city = city or rnd.choice(CITIES)
    number = rnd.randint(1, 180)
    suffix = rnd.choice(["", "", "", " bis", " ter"])
    street = rnd.choice(STREETS)
    if rnd.random() < 0.75:
        return m("ADRESSE", f"{number}{suffix} {street}, {POSTCODES[city]} {city}")
    return m("ADRESSE", f"{number}{suffix} {street}")


def address_en():
    number = rnd.randint(1, 300)
    street = rnd.choice(STREETS_EN)
    city = rnd.choice(CITIES_EN)
    return m("ADRESSE", f"{number} {street}, {city}")


# --- French documents -------------------------------------------------------------------------------

def contract_fr():
    a_first, a_last = person_fr()
    b_first, b_last = person_fr()
    s = siren()
    city = rnd.choice(CITIES)
    party = company()
    paras = [
        "# CONTRAT DE PRESTATION DE SERVICES",
        "",
        "ENTRE LES SOUSSIGNÉS :",
        "",
        f"{party[0].upper()}{party[1:]}, au capital de 10 000 euros, dont le siège social est situé "
        f"{address_fr(city)}, immatriculée au {m('RCS', 'RCS ' + city + ' ' + group3(s))}, "
        f"numéro de TVA intracommunautaire {m('TVA', tva_text(s))}, représentée par "
        f"{rnd.choice(['M.', 'Mme', 'Monsieur', 'Madame'])} {m('PERSONNE', full(a_first, a_last))}, en sa qualité "
        "de gérant,",
        "",
        "ci-après dénommée « le Prestataire »,",
        "",
        "ET",
        "",
        f"{rnd.choice(['Monsieur', 'Madame', 'M.', 'Mme'])} {m('PERSONNE', full(b_first, b_last))}, né le "
        f"{m('DATE_TIME', date_fr())} à {m('LIEU', rnd.choice(CITIES))}, de nationalité "
        f"{m('NRP', rnd.choice(NATIONALITIES_FR))}, demeurant {address_fr()},",
        "",
        "ci-après dénommé « le Client ».",
        "",
        "## Article 1 – Objet",
        "",
        "Le présent contrat a pour objet de définir les conditions dans lesquelles le Prestataire réalise "
        "les prestations décrites à l'annexe 2. Les parties conviennent que la mission débute le "
        f"{m('DATE_TIME', date_fr())}.",
        "",
        "## Article 2 – Prix et paiement",
        "",
        f"Le prix est fixé à {rnd.randint(2, 90)} 500 euros hors taxes. Les paiements sont effectués par "
        f"virement sur le compte {m('IBAN', iban_fr())} ouvert au nom du Prestataire. La facture n° "
        f"{rnd.randint(2019, 2025)}-{rnd.randint(100, 999)} est payable à 30 jours.",
        "",
        "## Article 3 – Confidentialité",
        "",
        "Chaque partie s'engage à garder confidentielles les informations reçues. Orange, Free et les autres "
        "opérateurs ne sont pas concernés par la présente clause. Belle occasion de rappeler que la "
        "confidentialité survit à la fin du contrat pendant 5 ans.",
        "",
        "## Article 4 – Contacts",
        "",
        f"Pour le Prestataire : {m('PERSONNE', f'{a_first} {a_last}')}, tél. {m('TELEPHONE', phone_fr())}, "
        f"courriel {m('EMAIL', email(a_first, a_last))}.",
        "",
        f"Pour le Client : {m('PERSONNE', f'{b_first} {b_last}')}, {m('TELEPHONE', phone_fr())}.",
        "",
        f"Fait à {m('LIEU', city)}, le {m('DATE_TIME', date_fr())}, en deux exemplaires originaux.",
        "",
    ]
    return "\n".join(paras)


def letter_fr():
    first, last = person_fr()
    o_first, o_last = person_fr()
    city = rnd.choice(CITIES)
    title = rnd.choice(["Maître", "Me", "Docteur", "Dr"])
    paras = [
        f"{m('PERSONNE', f'{first} {last}')}",
        f"{address_fr()}",
        f"Tél. : {m('TELEPHONE', phone_fr())}",
        "",
        f"{title} {m('PERSONNE', o_last)}",
        f"{address_fr(city)}",
        "",
        f"{m('LIEU', city)}, le {m('DATE_TIME', date_fr())}",
        "",
        f"Objet : dossier n° {rnd.randint(10, 99)}/{rnd.randint(1000, 9999)} – demande de communication",
        "",
        f"{title},",
        "",
        f"Je me permets de revenir vers vous au sujet du dossier de mon père, {m('PERSONNE', full(rnd.choice(FIRST_FR), last))}, "
        f"hospitalisé depuis le {m('DATE_TIME', date_fr())}. Son numéro de sécurité sociale est le "
        f"{m('NIR', nir())}. Vous trouverez ci-joint la copie de sa carte vitale.",
        "",
        f"Comme convenu lors de notre échange téléphonique du {m('DATE_TIME', date_fr())} à "
        f"{m('DATE_TIME', time_fr())}, je vous adresse les pièces demandées. Le remboursement pourra être "
        f"effectué sur le compte {m('IBAN', iban_fr())}.",
        "",
        f"Pour toute question, vous pouvez me joindre par courriel à l'adresse {m('EMAIL', email(first, last))} "
        f"ou consulter l'espace en ligne {m('URL', url())}.",
        "",
        "Veuillez agréer, " + title + ", l'expression de mes salutations distinguées.",
        "",
        f"{m('PERSONNE', f'{first} {last.upper()}')}",
        "",
    ]
    return "\n".join(paras)


def medical_fr():
    first, last = person_fr()
    doctor_first, doctor_last = person_fr()
    paras = [
        "# COMPTE RENDU D'HOSPITALISATION",
        "",
        f"Service de cardiologie – CHU de {m('LIEU', rnd.choice(CITIES))}",
        "",
        f"Patient : {m('PERSONNE', f'{last.upper()} {first}')}",
        f"Date de naissance : {m('DATE_TIME', date_fr())}",
        f"NIR : {m('NIR', nir())}",
        f"Adresse : {address_fr()}",
        f"Médecin traitant : Dr {m('PERSONNE', f'{doctor_first} {doctor_last}')}",
        "",
        f"{m('PERSONNE', f'{first} {last}')} est admis le {m('DATE_TIME', date_fr())} pour douleur "
        "thoracique. Antécédents : hypertension artérielle, diabète de type 2. Traitement habituel : "
        "metformine 1000 mg, ramipril 5 mg.",
        "",
        "Examen clinique : pression artérielle 145/90 mmHg, fréquence cardiaque 88/min. L'ECG montre un "
        "sus-décalage du segment ST. Troponine à 1 250 ng/L. Marche possible après 48 heures.",
        "",
        f"Le patient est de confession {m('NRP', rnd.choice(['musulmane', 'catholique', 'juive']))} et souhaite "
        "que son régime alimentaire soit respecté.",
        "",
        f"Sortie le {m('DATE_TIME', date_fr())}. Contrôle prévu avec le Pr {m('PERSONNE', rnd.choice(LAST))} dans "
        f"trois mois. Contact du service : {m('TELEPHONE', phone_fr())}.",
        "",
        f"Compte rendu dicté par le Dr {m('PERSONNE', doctor_last)}, relu le {m('DATE_TIME', date_fr())}.",
        "",
    ]
    return "\n".join(paras)


def court_fr():
    c_first, c_last = person_fr()
    d_first, d_last = person_fr()
    lawyer = rnd.choice(LAST)
    city = rnd.choice(CITIES)
    s = siren()
    paras = [
        "# COUR D'APPEL",
        "",
        f"ARRÊT DU {m('DATE_TIME', date_fr())}",
        "",
        f"APPELANT : {rnd.choice(['Monsieur', 'Madame'])} {m('PERSONNE', f'{c_first} {c_last.upper()}')}, né le "
        f"{m('DATE_TIME', date_fr())} à {m('LIEU', rnd.choice(CITIES))}, demeurant {address_fr(city)}, "
        f"représenté par Maître {m('PERSONNE', lawyer)}, avocat au barreau de {m('LIEU', city)}.",
        "",
        f"INTIMÉE : {company()}, société par actions simplifiée immatriculée au registre du commerce de "
        f"{m('LIEU', city)} sous le numéro {m('SIREN', siren_text(s))}, prise en la personne de son représentant "
        "légal.",
        "",
        "FAITS ET PROCÉDURE",
        "",
        f"Par contrat du {m('DATE_TIME', date_fr())}, {m('PERSONNE', f'{c_first} {c_last}')} a été engagé en "
        "qualité de technicien. Il a été licencié pour faute grave par lettre du "
        f"{m('DATE_TIME', date_fr())}. Par jugement du {m('DATE_TIME', date_fr())}, le conseil de prud'hommes a "
        "débouté le salarié de l'ensemble de ses demandes.",
        "",
        f"Attendu que M. {m('PERSONNE', c_last)} soutient que les faits "
        "reprochés sont prescrits ; que l'employeur réplique que la procédure a été engagée dans le délai de "
        "deux mois ; Considérant que la lettre de convocation a été remise le "
        f"{m('DATE_TIME', date_fr())} ;",
        "",
        f"Le témoin, {m('PERSONNE', f'{d_first} {d_last}')}, a déclaré avoir assisté à l'altercation.",
        "",
        "PAR CES MOTIFS, la Cour infirme le jugement en toutes ses dispositions et condamne l'intimée à payer "
        f"la somme de {rnd.randint(3, 40)} 000 euros au titre de l'article 700 du code de procédure civile.",
        "",
    ]
    return "\n".join(paras)


def email_fr():
    first, last = person_fr()
    r_first, r_last = person_fr()
    paras = [
        f"De : {m('PERSONNE', f'{first} {last}')} <{m('EMAIL', email(first, last))}>",
        f"À : {m('EMAIL', email(r_first, r_last))}",
        f"Date : {m('DATE_TIME', date_fr())} {m('DATE_TIME', time_fr())}",
        "Objet : Re: réunion de suivi",
        "",
        f"Bonjour {m('PERSONNE', r_first)},",
        "",
        f"Suite à notre réunion de mardi, je te confirme que le serveur {m('ADRESSE_IP', ipv4())} sera migré "
        f"vers la nouvelle adresse {m('ADRESSE_IP', ipv6())} le {m('DATE_TIME', date_fr())}. La version 2.4.1 "
        "du logiciel reste installée. Rose et Pierre (les deux postes de la salle B) seront remplacés.",
        "",
        f"Peux-tu prévenir {m('PERSONNE', full(*person_fr(), style=0))} et la société "
        f"{m('ORGANISATION', rnd.choice(COMPANY_NAMES))} ? Leur numéro est le {m('TELEPHONE', phone_fr())}.",
        "",
        f"Le compte rendu est sur {m('URL', url())}.",
        "",
        "Bonne journée,",
        "",
        f"{m('PERSONNE', first)}",
        "",
    ]
    return "\n".join(paras)


def hr_form_fr():
    first, last = person_fr()
    s = siren()
    paras = [
        "# FICHE SALARIÉ",
        "",
        "| Champ | Valeur |",
        "| --- | --- |",
        f"| Nom | {m('PERSONNE', last.upper())} |",
        f"| Prénom | {m('PERSONNE', first)} |",
        f"| Date de naissance | {m('DATE_TIME', date_fr())} |",
        f"| Lieu de naissance | {m('LIEU', rnd.choice(CITIES))} |",
        f"| Nationalité | {m('NRP', rnd.choice(NATIONALITIES_FR))} |",
        f"| N° de sécurité sociale | {m('NIR', nir())} |",
        f"| Adresse | {address_fr()} |",
        f"| Téléphone | {m('TELEPHONE', phone_fr())} |",
        f"| Courriel | {m('EMAIL', email(first, last))} |",
        f"| IBAN | {m('IBAN', iban_fr())} |",
        f"| Employeur | {m('ORGANISATION', rnd.choice(COMPANY_NAMES) + ' ' + rnd.choice(FORMS_AFTER))} |",
        f"| SIRET | {m('SIRET', siret_text(siret(s)))} |",
        f"| Entrée | {m('DATE_TIME', date_fr())} |",
        "| Coefficient | 240 |",
        f"| Référence | {bad_siren()} |",
        "",
        "Observations : RAS. Visite médicale à prévoir. Mutuelle obligatoire souscrite.",
        "",
    ]
    return "\n".join(paras)


def negatives_fr():
    """Texts with numbers and capitalised words that are none of the entity types."""
    paras = [
        "# NOTE DE SYNTHÈSE",
        "",
        f"Le numéro {group3(bad_siren())} figurant sur la facture ne correspond à aucune entreprise. Le "
        f"numéro de sécurité sociale {bad_nir()} comporte une clé erronée, de même que l'IBAN {bad_iban()}.",
        "",
        f"Le budget s'élève à {rnd.randint(100, 999)} 000 euros, dont {rnd.randint(10, 99)} 500 euros de frais. "
        f"Référence interne : {rnd.randint(100, 999)} {rnd.randint(100, 999)}. Article {rnd.randint(1, 99)} "
        f"du règlement. Version {rnd.randint(1, 9)}.{rnd.randint(0, 9)}.{rnd.randint(0, 9)}.",
        "",
        "Orange est un opérateur. Pierre qui roule n'amasse pas mousse. Rose des vents. Marine nationale. "
        f"Sens unique. {m('LIEU', 'Belle-Île')} et la {m('LIEU', 'Bretagne')} restent des destinations prisées.",
        "",
        "ARTICLE PREMIER – DISPOSITIONS GÉNÉRALES. CONDITIONS PARTICULIÈRES. ANNEXE TECHNIQUE.",
        "",
        "Les résultats : 12,5 % de hausse, 3 500 dossiers traités, 45 minutes d'attente en moyenne.",
        "",
    ]
    return "\n".join(paras)


# --- English documents ------------------------------------------------------------------------------

def letter_en():
    first, last = person_en()
    r_first, r_last = person_en()
    paras = [
        f"{m('PERSONNE', f'{first} {last}')}",
        f"{address_en()}",
        f"Phone: {m('TELEPHONE', phone_en())}",
        "",
        f"{m('DATE_TIME', date_en())}",
        "",
        f"Dear {rnd.choice(['Mr', 'Mrs', 'Ms', 'Dr'])} {m('PERSONNE', r_last)},",
        "",
        f"Further to our meeting on {m('DATE_TIME', date_en())} at {m('DATE_TIME', time_en())}, I am writing to "
        f"confirm that {m('ORGANISATION', rnd.choice(COMPANY_EN) + ' ' + rnd.choice(['Ltd', 'Inc', 'LLC']))} will "
        "deliver the goods within 30 days. Please note that invoice 2024-0117 remains unpaid.",
        "",
        f"My colleague {m('PERSONNE', full(*person_en(), style=0))} will contact you. You can reach me at "
        f"{m('EMAIL', email(first, last))} or visit {m('URL', url())}.",
        "",
        f"Payment should be made to {m('IBAN', iban_other())}. Our office moved to {m('LIEU', rnd.choice(CITIES_EN))} "
        f"last year; she is a {m('NRP', rnd.choice(NATIONALITIES_EN))} citizen.",
        "",
        "Yours sincerely,",
        "",
        f"{m('PERSONNE', f'{first} {last}')}",
        "",
    ]
    return "\n".join(paras)


def medical_en():
    first, last = person_en()
    paras = [
        "# DISCHARGE SUMMARY",
        "",
        f"Patient: {m('PERSONNE', f'{first} {last}')}",
        f"Date of birth: {m('DATE_TIME', date_en())}",
        f"Address: {address_en()}",
        f"Attending physician: Dr {m('PERSONNE', rnd.choice(LAST_EN))}",
        "",
        f"Mr {m('PERSONNE', last)} was admitted on {m('DATE_TIME', date_en())} "
        "with shortness of breath. Chest X-ray showed bilateral infiltrates. He was treated with antibiotics "
        "for 7 days and improved steadily.",
        "",
        f"Follow-up with {m('PERSONNE', full(*person_en(), style=0))} in 6 weeks. Contact: "
        f"{m('TELEPHONE', phone_en())}. Records available at {m('URL', url())}.",
        "",
        "Rose Garden ward remains closed. March was a difficult month for the unit.",
        "",
    ]
    return "\n".join(paras)


def email_en():
    first, last = person_en()
    r_first, r_last = person_en()
    paras = [
        f"From: {m('PERSONNE', f'{first} {last}')} <{m('EMAIL', email(first, last))}>",
        f"To: {m('EMAIL', email(r_first, r_last))}",
        f"Sent: {m('DATE_TIME', date_en())}",
        "Subject: server migration",
        "",
        f"Hi {m('PERSONNE', r_first)},",
        "",
        f"The database at {m('ADRESSE_IP', ipv4())} will be moved to {m('ADRESSE_IP', ipv6())} on "
        f"{m('DATE_TIME', date_en())}. Version 3.2.1.4 of the client is still supported. Please call me on "
        f"{m('TELEPHONE', phone_en())} if anything breaks.",
        "",
        f"Thanks,\n{m('PERSONNE', first)}",
        "",
    ]
    return "\n".join(paras)


KINDS = [("contrat", contract_fr), ("lettre", letter_fr), ("compte-rendu", medical_fr), ("arret", court_fr),
         ("courriel", email_fr), ("fiche", hr_form_fr), ("note", negatives_fr), ("letter", letter_en),
         ("discharge", medical_en), ("email", email_en)]


def main():
    os.makedirs(OUT, exist_ok=True)
    for name in os.listdir(OUT):
        if name.endswith(".md"):
            os.remove(os.path.join(OUT, name))
    for kind, make in KINDS:
        docs = [make() for _ in range(30)]
        with open(os.path.join(OUT, f"{kind}.md"), "w", encoding="utf-8") as f:
            f.write("\n---\n\n".join(docs))


if __name__ == "__main__":
    main()
