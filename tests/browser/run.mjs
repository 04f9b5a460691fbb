// Browser tests of the page scripts: the real program file runs in a
// temporary folder of its own, Debian's Chromium drives the pages.
// Program file: env TAVERDO_BINARY (default ../../build/taverdo).
// Exit status 0 when every check passed, 1 otherwise.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { createRequire } from 'node:module';

const axeQuelle = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const hier = path.dirname(fileURLToPath(import.meta.url));
const programm = path.resolve(hier, process.env.TAVERDO_BINARY ?? '../../build/taverdo');
const ADMIN = 'chefin';
const PASSWORT = 'browser-geheim-1';

let fehler = 0;
let verlassenGefragt = 0;
function pruefen(bedingung, text, details = '') {
  if (bedingung) {
    console.log(`ok    ${text}`);
  } else {
    fehler += 1;
    console.log(`FEHLER ${text}${details ? `: ${details}` : ''}`);
  }
}
function gleich(ist, soll, text) {
  pruefen(ist === soll, text, `erwartet ${JSON.stringify(soll)}, erhalten ${JSON.stringify(ist)}`);
}

function chromiumFinden() {
  const kandidaten = ['/usr/bin/chromium'];
  for (const ordner of (process.env.PATH ?? '').split(path.delimiter)) {
    if (!ordner) continue;
    kandidaten.push(path.join(ordner, 'chromium'), path.join(ordner, 'chromium-browser'));
  }
  const gefunden = kandidaten.find((k) => fs.existsSync(k));
  if (!gefunden) throw new Error('Chromium nicht gefunden (/usr/bin/chromium oder im PATH)');
  return gefunden;
}

function freierPort() {
  return new Promise((ok, fehlschlag) => {
    const s = net.createServer();
    s.once('error', fehlschlag);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

async function wartenAufStatus(basis, prozess, sekunden) {
  const bis = Date.now() + sekunden * 1000;
  while (Date.now() < bis) {
    if (prozess.exitCode !== null) throw new Error(`Programm beendet mit Status ${prozess.exitCode}`);
    try {
      const r = await fetch(`${basis}/status`);
      if (r.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('Programm antwortet nicht auf /status');
}

// A copy of the program file in a fresh folder: its database, settings and
// everything else it keeps beside itself stay there.
function ordnerVorbereiten() {
  const ordner = fs.mkdtempSync(path.join(os.tmpdir(), 'taverdo-browser-'));
  const ziel = path.join(ordner, path.basename(programm));
  fs.copyFileSync(programm, ziel);
  fs.chmodSync(ziel, 0o755);
  // As delivered (no development marker): the setup page then has every
  // card, the autostart one included. The update check stays off, the
  // test reaches no network.
  fs.writeFileSync(path.join(ordner, 'verzeichnis.ini'), '[update]\npruefen = nein\n');
  for (const beiwerk of ['taverdo.ico']) {
    const quelle = path.join(path.dirname(programm), beiwerk);
    if (fs.existsSync(quelle)) fs.copyFileSync(quelle, path.join(ordner, beiwerk));
  }
  // An empty file counts as a new database: the start creates the schema.
  fs.writeFileSync(path.join(ordner, 'verzeichnis.db'), '');
  return { ordner, datei: ziel };
}

function umgebung(port) {
  // For this computer alone: the first-run form then keeps network access off.
  const env = { ...process.env, VVZ_NO_BROWSER: '1', VVZ_HOST: '127.0.0.1' };
  delete env.VVZ_DB;
  if (port) env.VVZ_PORT = String(port);
  else delete env.VVZ_PORT;
  return env;
}

// The first administrator through the first-run form, as a newcomer meets
// it: the form keeps port and boxes after a mistyped confirmation, and
// "Einrichten und anmelden" signs the administrator in.
async function ersteinrichtung(page, basis, port) {
  await page.goto(`${basis}/einrichtung`);
  await barrierefrei(page, 'Ersteinrichtung');
  await page.fill('#name', ADMIN);
  await page.fill('#passwort', PASSWORT);
  await page.fill('#passwort2', `${PASSWORT}x`);
  await page.fill('#port', String(port));
  await page.uncheck('input[name="netzwerk"]');
  await Promise.all([page.waitForLoadState(), page.click('button:has-text("Einrichten und anmelden")')]);
  pruefen((await page.textContent('.err')).includes('stimmen nicht überein'), 'Ersteinrichtung: Fehler angezeigt');
  gleich(await page.inputValue('#port'), String(port), 'Ersteinrichtung: Port nach dem Fehler erhalten');
  gleich(await page.isChecked('input[name="netzwerk"]'), false, 'Ersteinrichtung: „Im Netzwerk erreichbar“ bleibt aus');
  await barrierefrei(page, 'Ersteinrichtung mit Fehler');
  await page.fill('#passwort', PASSWORT);
  await page.fill('#passwort2', PASSWORT);
  await Promise.all([page.waitForURL((u) => u.pathname === '/'), page.click('button:has-text("Einrichten und anmelden")')]);
  gleich(await page.textContent('a.benutzer'), ADMIN, 'Ersteinrichtung: Administrator angemeldet');
}

// axe-core on the page as it stands: the WCAG 2.1 A and AA rules.
async function barrierefrei(page, name) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ content: axeQuelle });
  const befund = await page.evaluate(async () => {
    const r = await window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
    });
    return r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
  gleich(befund.join('; '), '', `Barrierefreiheit (axe-core, WCAG 2.1 A/AA): ${name}`);
}

// Words split across lines inside table cells, where the word would fit its
// cell: a word (between blanks, hyphens and slashes) whose text takes more
// than one line box although it is narrower than the cell.
async function gebrocheneWoerter(page) {
  return page.evaluate(() => {
    const funde = [];
    for (const zelle of document.querySelectorAll('td, th')) {
      const breite = zelle.clientWidth;
      const gang = document.createTreeWalker(zelle, NodeFilter.SHOW_TEXT);
      for (let k = gang.nextNode(); k; k = gang.nextNode()) {
        for (const m of k.data.matchAll(/[^\s\-–\/]+/g)) {
          const r = document.createRange();
          r.setStart(k, m.index);
          r.setEnd(k, m.index + m[0].length);
          const teile = [...r.getClientRects()].filter((x) => x.width > 0);
          const zeilen = new Set(teile.map((x) => Math.round(x.top)));
          const wortbreite = teile.reduce((a, x) => a + x.width, 0);
          if (zeilen.size > 1 && wortbreite < breite) funde.push(m[0]);
        }
      }
    }
    return funde;
  });
}

// The company through the welcome page; returns its id.
async function unternehmenAnlegen(page, basis) {
  await page.goto(`${basis}/`);
  await page.fill('form[action="/mandant/neu"] #name', 'Browsertest GmbH');
  await Promise.all([page.waitForURL(/\/mandant\/\d+$/), page.click('form[action="/mandant/neu"] button[type=submit]')]);
  return new URL(page.url()).pathname.split('/').pop();
}

const chip = (feld, text) => `button[data-ziel="${feld}"][data-art="anhaengen"][data-text="${text}"]`;
const uebernehmen = (feld) => `button[data-ziel="${feld}"][data-art="ersetzen"]`;
const wert = (page, feld) => page.inputValue(`#${feld}`);
const fokus = (page) => page.evaluate(() => document.activeElement?.id ?? '');

async function formularPruefen(page, basis, mid) {
  const adresse = `${basis}/mandant/${mid}/neu`;
  await page.goto(adresse);
  // Every dialog is recorded and answered as queued (declined when nothing is queued).
  const dialoge = [];
  const antworten = [];
  page.on('dialog', (d) => {
    // Leaving a form with unsaved input asks first; the checks leave.
    if (d.type() === 'beforeunload') {
      verlassenGefragt += 1;
      return d.accept();
    }
    dialoge.push(d.message());
    return antworten.shift() === 'annehmen' ? d.accept() : d.dismiss();
  });

  // Append: separator ", ", trailing blanks and commas removed first.
  await page.fill('#betroffene', 'Mitarbeiter, ');
  await page.click(chip('betroffene', 'Kunden'));
  gleich(await wert(page, 'betroffene'), 'Mitarbeiter, Kunden', 'Chip „Kunden“ nach „Mitarbeiter, “');
  gleich(await fokus(page), 'betroffene', 'Fokus im Feld nach dem Chip');
  await page.click(chip('betroffene', 'Kunden'));
  gleich(await wert(page, 'betroffene'), 'Mitarbeiter, Kunden', 'derselbe Chip zweimal fügt nichts hinzu');
  await page.fill('#betroffene', 'Kundenberater');
  await page.click(chip('betroffene', 'Kunden'));
  gleich(await wert(page, 'betroffene'), 'Kundenberater', 'enthaltener Text (auch als Teilwort) bleibt unverändert');

  // Blank field: nothing before the suggestion.
  await page.fill('#datenkategorien', ' ,; ');
  await page.click(chip('datenkategorien', 'Name'));
  gleich(await wert(page, 'datenkategorien'), 'Name', 'leeres Feld bekommt nur den Vorschlag');

  // The legal basis takes a semicolon.
  const a = 'Art. 6 Abs. 1 lit. b DSGVO (Vertrag)';
  const c = 'Art. 6 Abs. 1 lit. c DSGVO (rechtliche Verpflichtung)';
  await page.fill('#rechtsgrundlage', `${a};  `);
  await page.click(chip('rechtsgrundlage', c));
  gleich(await wert(page, 'rechtsgrundlage'), `${a}; ${c}`, 'Rechtsgrundlage mit „; “ getrennt');

  // Replace: declining keeps the text, consent replaces it, a blank field asks nothing.
  const beispiel = await page.getAttribute(uebernehmen('zweck'), 'data-text');
  await page.fill('#zweck', 'Eigener Text');
  await page.focus('#betroffene');
  antworten.push('ablehnen');
  await page.click(uebernehmen('zweck'));
  gleich(await wert(page, 'zweck'), 'Eigener Text', 'abgelehnte Rückfrage lässt den Text stehen');
  gleich(dialoge.at(-1), 'Vorhandenen Text durch das Beispiel ersetzen?', 'Text der Rückfrage');
  pruefen((await fokus(page)) !== 'zweck', 'abgelehnte Rückfrage setzt keinen Fokus');
  antworten.push('annehmen');
  await page.click(uebernehmen('zweck'));
  gleich(await wert(page, 'zweck'), beispiel, 'bestätigte Rückfrage setzt das Beispiel');
  gleich(await fokus(page), 'zweck', 'Fokus nach „übernehmen“');
  const anzahl = dialoge.length;
  await page.fill('#systeme', '   ');
  await page.click(uebernehmen('systeme'));
  gleich(dialoge.length, anzahl, 'leeres Feld: keine Rückfrage');
  gleich(await wert(page, 'systeme'), await page.getAttribute(uebernehmen('systeme'), 'data-text'), 'Beispiel eingesetzt');

  // None of these buttons submitted the form.
  gleich(page.url(), adresse, 'Knöpfe schicken das Formular nicht ab');
}

// The texts of the editor's open-points panel, in order.
const panelTexte = (page) => page.$$eval('#offen-inhalt li', (li) => li.map((x) => x.textContent));

// Waits (generous deadline) until the panel shows the expected texts; says
// how long the panel took to follow.
async function panelAbwarten(page, soll, text) {
  const t0 = Date.now();
  try {
    await page.waitForFunction(
      (s) => JSON.stringify([...document.querySelectorAll('#offen-inhalt li')].map((x) => x.textContent)) === s,
      JSON.stringify(soll),
      { timeout: 30000 },
    );
  } catch {
    // reported below with what the panel showed
  }
  gleich(JSON.stringify(await panelTexte(page)), JSON.stringify(soll), `${text} (nach ${Date.now() - t0} ms)`);
}

// The open points follow the typing: a mandatory field typed and cleared
// again takes its message out of the panel and puts it back in its place;
// after saving the panel says what the company page says.
async function offenePunktePruefen(page, basis, mid) {
  await page.goto(`${basis}/mandant/${mid}/neu`);
  await page.fill('#bezeichnung', 'Offene Punkte im Browser');
  const anfang = await panelTexte(page);
  pruefen(anfang[0] === 'Zweck der Verarbeitung', 'Panel beginnt mit dem leeren Zweck', JSON.stringify(anfang));
  gleich(await page.getAttribute('#zweck', 'aria-invalid'), 'true', 'leerer Zweck ist als offen markiert');
  gleich(await page.getAttribute('#zweck', 'aria-describedby'), 'offen-1', 'Zweck beschrieben durch seinen Punkt');
  // Requests counted while typing: never two at a time.
  await page.evaluate(() => {
    window.__pruefungen = { offen: 0, hoechstens: 0, gesamt: 0 };
    const echt = window.fetch;
    window.fetch = (...args) => {
      const z = window.__pruefungen;
      z.offen += 1;
      z.gesamt += 1;
      z.hoechstens = Math.max(z.hoechstens, z.offen);
      return echt(...args).finally(() => (z.offen -= 1));
    };
  });
  await page.click('#zweck');
  await page.keyboard.type('Abrechnung der Gehälter', { delay: 20 });
  await panelAbwarten(page, anfang.slice(1), 'Zweck getippt: sein Punkt verschwindet');
  pruefen((await page.getAttribute('#zweck', 'aria-invalid')) === null, 'Zweck nicht mehr als offen markiert');
  await page.fill('#zweck', '');
  await panelAbwarten(page, anfang, 'Zweck geleert: sein Punkt ist wieder an erster Stelle');
  const zaehler = await page.evaluate(() => window.__pruefungen);
  gleich(zaehler.hoechstens, 1, 'höchstens eine Prüfanfrage zugleich');
  pruefen(zaehler.gesamt < 'Abrechnung der Gehälter'.length, 'Tippen schickt nicht je Taste eine Anfrage', JSON.stringify(zaehler));
  // The status and the date drive the review-date hint.
  await page.selectOption('#status', 'Aktiv');
  await page.waitForFunction(() => document.getElementById('pruefhinweis').dataset.art === 'ueberfaellig', null, { timeout: 30000 });
  gleich(await page.textContent('#pruefhinweis'), 'Überprüfung fällig: noch kein gültiges Prüfdatum eingetragen.', 'Prüfhinweis: aktiv ohne Datum');
  await page.fill('#letzte_pruefung', '2020-01-01');
  await page.waitForFunction(() => document.getElementById('pruefhinweis').textContent.includes('überfällig seit'), null, { timeout: 30000 });
  pruefen(true, 'Prüfhinweis: altes Datum ist überfällig');
  await page.selectOption('#status', 'Entwurf');
  await page.waitForFunction(() => document.getElementById('pruefhinweis').dataset.art === 'keine', null, { timeout: 30000 });
  gleich(await page.textContent('#pruefhinweis'), 'Status „Entwurf“: keine Überprüfung fällig.', 'Prüfhinweis im Entwurf');
  // A click on a point focuses its field, also in the closed section.
  await page.fill('#notizen', 'Beispieleintrag');
  await panelAbwarten(page, [...anfang, 'Beispieleintrag noch nicht an den Kunden angepasst'], 'Notiz mit „Beispieleintrag“ hinten angefügt');
  await page.click('#offen-inhalt a[data-feld="notizen"]');
  gleich(await fokus(page), 'notizen', 'Klick auf den Punkt setzt den Fokus ins Feld (Zusatzangaben)');
  await barrierefrei(page, 'Editor mit offenen Punkten');
  const vorher = await panelTexte(page);
  await Promise.all([page.waitForURL(/\/mandant\/\d+$/), page.click('#v-formular button[type=submit]')]);
  const zeile = await page.$$eval('li', (li) => li.map((x) => x.textContent).find((t) => t.includes('Offene Punkte im Browser: ')) ?? '');
  gleich(zeile.slice(zeile.indexOf(': ') + 2), vorher.join('; '), 'Panel vor dem Speichern = offene Punkte der Unternehmensseite');
}

// Nothing typed is lost: input typed before the session ended elsewhere
// (the same user changed the password in another browser) is saved after
// signing in again; a copy for a version that changed since goes through
// the concurrent-edit check.
async function eingabenPruefen(browser, page, basis, mid, name, passwort) {
  await page.goto(`${basis}/mandant/${mid}`);
  const vid = (await page.getAttribute('a[href$="/bearbeiten"]', 'href')).split('/')[2];
  const editor = `/v/${vid}/bearbeiten`;
  await page.goto(`${basis}${editor}`);
  pruefen((await page.$('.eingaben-kopie')) === null, 'ohne Kopie kein Angebot');
  const getippt = 'Vor dem Ende der Sitzung getippt';
  await page.fill('#zweck', getippt);
  const neu = 'ganz-neues-passwort-2';
  const anderer = await browser.newContext();
  const p2 = await anderer.newPage();
  await p2.goto(`${basis}/login`);
  await p2.fill('#name', name);
  await p2.fill('#passwort', passwort);
  await Promise.all([p2.waitForURL((u) => !u.pathname.startsWith('/login')), p2.click('form[action="/login"] button[type=submit]')]);
  await p2.goto(`${basis}/passwort`);
  await p2.fill('#alt', passwort);
  await p2.fill('#neu', neu);
  await p2.fill('#neu2', neu);
  await Promise.all([p2.waitForLoadState(), p2.click('form[action="/passwort"] button[type=submit]')]);
  await anderer.close();

  await Promise.all([page.waitForURL(/\/login/), page.click('#v-formular button[type=submit]')]);
  // The way back carries the mark that makes the form say the save was not stored.
  gleich(await page.inputValue('form[action="/login"] input[name="weiter"]'), `${editor}?nicht_gespeichert=1`, 'abgewiesenes Speichern: Anmeldung führt zurück zum Formular');
  await page.fill('#name', name);
  await page.fill('#passwort', neu);
  await Promise.all([page.waitForURL((u) => u.pathname === editor), page.click('form[action="/login"] button[type=submit]')]);
  const knopf = (await page.textContent('.eingaben-wiederherstellen').catch(() => '')) ?? '';
  pruefen(/^Nicht gespeicherte Eingaben von \d\d:\d\d wiederherstellen$/.test(knopf), 'nach der Anmeldung: Kopie angeboten', knopf);
  pruefen((await wert(page, 'zweck')) !== getippt, 'Kopie erst auf Wunsch eingesetzt');
  await page.click('.eingaben-wiederherstellen');
  gleich(await wert(page, 'zweck'), getippt, 'Kopie wiederhergestellt');
  await Promise.all([page.waitForURL(/\/mandant\/\d+$/), page.click('#v-formular button[type=submit]')]);
  await page.goto(`${basis}${editor}`);
  gleich(await wert(page, 'zweck'), getippt, 'wiederhergestellte Eingaben gespeichert');
  pruefen((await page.$('.eingaben-kopie')) === null, 'nach dem Speichern keine Kopie mehr');

  // A copy of an older version: said so, and saving meets the concurrent-edit check.
  const alt = 'Eingabe auf altem Stand';
  await page.fill('#zweck', alt);
  // Marked as reviewed meanwhile; the version stamp counts seconds, so until it moves.
  const standVorher = await page.getAttribute('#v-formular', 'data-stand');
  const bis = Date.now() + 30000;
  let standNachher = standVorher;
  while (standNachher === standVorher && Date.now() < bis) {
    gleich(await absenden(page, `/v/${vid}/geprueft`, {}), 302, 'inzwischen als geprüft markiert');
    standNachher = await page.evaluate(async (p) => {
      const h = await (await fetch(p)).text();
      return (h.match(/name="stand" value="([^"]*)"/) ?? [])[1];
    }, editor);
  }
  pruefen(standNachher !== standVorher, 'Stand des Eintrags hat sich geändert', `${standVorher} → ${standNachher}`);
  const vorher = verlassenGefragt;
  await page.goto(`${basis}${editor}`);
  pruefen(verlassenGefragt > vorher, 'Verlassen mit ungespeicherten Eingaben fragt nach');
  pruefen((await page.textContent('.eingaben-kopie')).includes('Der Eintrag wurde seither geändert'), 'Kopie eines älteren Stands sagt es');
  await barrierefrei(page, 'Editor mit angebotener Kopie');
  await page.click('.eingaben-wiederherstellen');
  await Promise.all([page.waitForLoadState(), page.click('#v-formular button[type=submit]')]);
  pruefen((await page.textContent('.err')).includes('wurde inzwischen'), 'Kopie eines älteren Stands: Meldung der gleichzeitigen Änderung');
  gleich(await wert(page, 'zweck'), alt, 'Eingaben stehen nach der Meldung noch da');
  await Promise.all([page.waitForURL(/\/mandant\/\d+$/), page.click('#v-formular button[type=submit]')]);
  await page.goto(`${basis}${editor}`);
  gleich(await wert(page, 'zweck'), alt, 'zweites Speichern überschreibt');
  pruefen((await page.$('.eingaben-kopie')) === null, 'danach keine Kopie mehr');

  // The history now shows the changes of these saves, old → new.
  await page.goto(`${basis}/v/${vid}/historie`);
  const zweckZeilen = await page.$$eval('.aenderungen tr', (z) => z.map((x) => x.textContent).filter((t) => t.startsWith('Zweck der Verarbeitung')));
  pruefen(zweckZeilen.includes(`Zweck der Verarbeitung${getippt} → ${alt}`), 'Historie: Zweck alt → neu', JSON.stringify(zweckZeilen));
  await barrierefrei(page, 'Historie mit Änderungen');
  for (const breite of [1280, 390]) {
    await page.setViewportSize({ width: breite, height: 900 });
    gleich((await gebrocheneWoerter(page)).join(', '), '', `Historie mit Änderungen bei ${breite} px: kein Wort gebrochen`);
  }
  await page.setViewportSize({ width: 1280, height: 900 });

  // The audit form keeps its input as well; "Verwerfen" drops the copy.
  await page.goto(`${basis}/audits`);
  await page.fill('#pruefer', 'Getippt, nicht gespeichert');
  await page.goto(`${basis}/audits`);
  pruefen((await page.$('.eingaben-wiederherstellen')) !== null, 'Audit-Formular: Kopie angeboten');
  await page.click('.eingaben-verwerfen');
  await page.goto(`${basis}/audits`);
  pruefen((await page.$('.eingaben-kopie')) === null, 'Audit-Formular: verworfene Kopie nicht mehr angeboten');
  gleich(await wert(page, 'pruefer'), '', 'Audit-Formular: Feld leer');
}

// A form post from the page itself (same origin, as the browser sends it).
async function absenden(page, pfad, felder) {
  return page.evaluate(
    async ([p, f]) => {
      const r = await fetch(p, { method: 'POST', body: new URLSearchParams(f), redirect: 'manual' });
      return r.type === 'opaqueredirect' ? 302 : r.status;
    },
    [pfad, felder],
  );
}

// A review date stored in basic or week form: the date input shows the same
// day as YYYY-MM-DD, so that saving another field keeps it.
async function datumPruefen(page, basis, mid) {
  await page.goto(`${basis}/mandant/${mid}`);
  const faelle = [
    ['Grundform', '20260113'],
    ['Wochenform', '2026-W03-2'],
  ];
  for (const [name, datum] of faelle) {
    gleich(
      await absenden(page, `/mandant/${mid}/neu`, { bezeichnung: `Prüfdatum in ${name}`, letzte_pruefung: datum }),
      302,
      `Tätigkeit mit Prüfdatum ${datum} gespeichert`,
    );
  }
  for (const [name] of faelle) {
    await page.goto(`${basis}/mandant/${mid}`);
    await Promise.all([page.waitForURL(/\/bearbeiten$/), page.click(`a:has-text("Prüfdatum in ${name}")`)]);
    const editor = page.url();
    gleich(await page.inputValue('#letzte_pruefung'), '2026-01-13', `${name}: Datumsfeld zeigt den Tag`);
    await page.fill('#zweck', 'Nur der Zweck geändert');
    await Promise.all([page.waitForURL(/\/mandant\/\d+$/), page.click('form.card button[type=submit]')]);
    await page.goto(editor);
    gleich(await page.inputValue('#letzte_pruefung'), '2026-01-13', `${name}: Datum nach dem Speichern erhalten`);
    gleich(await page.inputValue('#zweck'), 'Nur der Zweck geändert', `${name}: Zweck gespeichert`);
  }
}

// The company table at a laptop's 1280 px and a phone's 390 px: words stay
// whole in their cells, a table wider than the screen scrolls in its box
// (the page itself never scrolls sideways), and the page does not grow
// tall from cells broken letter by letter.
async function tabellenPruefen(page, basis, mid) {
  for (const [bezeichnung, status] of [
    ['Lohn- und Gehaltsabrechnung', 'Entwurf'],
    ['Videoüberwachung des Verkaufsraums', 'Geprüft'],
    ['Kundenverwaltung und Rechnungslegung', 'In Bearbeitung'],
  ]) {
    gleich(await absenden(page, `/mandant/${mid}/neu`, { bezeichnung, status, zweck: 'Vollständigkeitsprüfung der Datenschutzdokumentation' }), 302, `Tätigkeit „${bezeichnung}“ gespeichert`);
  }
  const hoehen = {};
  for (const breite of [1280, 390]) {
    await page.setViewportSize({ width: breite, height: 900 });
    await page.goto(`${basis}/mandant/${mid}`);
    gleich((await gebrocheneWoerter(page)).join(', '), '', `${breite} px: kein Wort in einer Tabellenzelle gebrochen`);
    const masse = await page.evaluate(() => ({
      hoehe: document.documentElement.scrollHeight,
      seite: document.documentElement.scrollWidth,
      fenster: document.documentElement.clientWidth,
      rand: [...document.querySelectorAll('table')].map((t) => {
        const box = t.closest('.card, main');
        return box.scrollWidth > box.clientWidth + 1 || t.getBoundingClientRect().right <= box.getBoundingClientRect().right + 1;
      }),
    }));
    hoehen[breite] = masse.hoehe;
    pruefen(masse.seite <= masse.fenster, `${breite} px: die Seite rollt nicht seitwärts`, `${masse.seite} > ${masse.fenster}`);
    pruefen(masse.rand.every(Boolean), `${breite} px: jede Tabelle endet in ihrem Kasten oder rollt darin`);
  }
  console.log(`      Seitenhöhe der Unternehmensseite: ${hoehen[1280]} px bei 1280 px, ${hoehen[390]} px bei 390 px`);
  pruefen(hoehen[390] < 3 * hoehen[1280], '390 px: Seite nicht vervielfacht hoch', `${hoehen[390]} px gegen ${hoehen[1280]} px`);
  await page.setViewportSize({ width: 1280, height: 900 });
}

// Every page through axe-core, signed in as administrator and as a plain
// user, and signed out.
async function seitenBarrierefrei(page, basis, mid) {
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(`${basis}/mandant/${mid}`);
  const vid = (await page.getAttribute('a[href$="/bearbeiten"]', 'href')).split('/')[2];
  gleich(await absenden(page, '/audits', { datum: '2025-02-03', art: 'Internes Audit', pruefer: 'Huber' }), 200, 'Audit gespeichert');
  await page.goto(`${basis}/audits`);
  const aid = (await page.getAttribute('a[href^="/audits/"]', 'href')).split('/')[2];
  await page.goto(`${basis}/av-vertraege`);
  const avv = (await page.getAttribute('a[href^="/av-vertraege/"]', 'href')).split('/')[2];
  const seiten = [
    '/', `/mandant/${mid}`, `/mandant/${mid}/neu`, `/v/${vid}/bearbeiten`, `/v/${vid}/historie`, `/mandant/${mid}/druck`,
    `/mandant/${mid}/import`, '/toms', '/audits', `/audits/${aid}`, '/av-vertraege', `/av-vertraege/${avv}`, '/passwort',
    '/einrichtung', `/einrichtung/benutzer/${ADMIN}/passwort`, '/gibt-es-nicht',
  ];
  for (const s of seiten) {
    await page.goto(`${basis}${s}`);
    await barrierefrei(page, `${s} (Administrator)`);
  }
  // Every page with tables keeps its words whole, on the laptop and the phone.
  for (const breite of [1280, 390]) {
    await page.setViewportSize({ width: breite, height: 900 });
    for (const s of ['/toms', '/audits', '/av-vertraege', `/v/${vid}/historie`, '/einrichtung']) {
      await page.goto(`${basis}${s}`);
      gleich((await gebrocheneWoerter(page)).join(', '), '', `${s} bei ${breite} px: kein Wort in einer Zelle gebrochen`);
    }
  }
  await page.setViewportSize({ width: 1280, height: 900 });
  gleich(
    await absenden(page, '/einrichtung/benutzer', { name: 'mitarbeiter', passwort: PASSWORT, passwort2: PASSWORT }),
    200,
    'Benutzer ohne Adminrecht angelegt',
  );
  await page.click('form[action="/logout"] button');
  await page.waitForURL(/\/login/);
  await barrierefrei(page, '/login (abgemeldet)');
  await page.fill('#name', 'mitarbeiter');
  await page.fill('#passwort', 'falsch-falsch');
  await Promise.all([page.waitForLoadState(), page.click('form[action="/login"] button[type=submit]')]);
  await barrierefrei(page, '/login mit Fehler');
  await page.fill('#name', 'mitarbeiter');
  await page.fill('#passwort', PASSWORT);
  await Promise.all([page.waitForURL((u) => !u.pathname.startsWith('/login')), page.click('form[action="/login"] button[type=submit]')]);
  for (const s of ['/', `/mandant/${mid}`, '/audits', '/einrichtung']) {
    const antwort = await page.goto(`${basis}${s}`);
    await barrierefrei(page, `${s} (Benutzer)`);
    if (s === '/einrichtung') {
      gleich(antwort.status(), 403, '/einrichtung ohne Adminrecht: 403');
      pruefen((await page.textContent('.err')).includes('Diese Seite ist Administratoren vorbehalten.'), '/einrichtung ohne Adminrecht: eigener Text');
    }
  }
}

// Long words without a break (a network path, a compound in a supplement)
// wrap inside their cells in print: no table is wider than the page, no
// cell's content sticks out of it, and the PDF is made.
async function druckPruefen(page, basis, mid) {
  await page.goto(`${basis}/mandant/${mid}`);
  const pfad = `\\\\fileserver\\${'Vertraege'.repeat(30)}\\Auftragsverarbeitung_IT_Dienstleister_2025_final.pdf`;
  const wort = 'Datenschutzmanagementsystemverantwortlichkeitszuweisung'.repeat(6);
  gleich(await absenden(page, '/av-vertraege', { dienstleister: 'IT Huber', ablage: pfad }), 200, 'AV-Vertrag gespeichert');
  gleich(await absenden(page, '/toms', { massnahme: 'Alarmanlage', erg_zutritt: wort }), 200, 'TOMs gespeichert');
  gleich(
    await absenden(page, `/mandant/${mid}/neu`, { bezeichnung: 'Archiv', systeme: pfad, zweck: wort }),
    302,
    'Tätigkeit mit langen Wörtern gespeichert',
  );
  // A4 minus 1 cm margins on each side, at 96 dpi.
  await page.setViewportSize({ width: 718, height: 1000 });
  await page.emulateMedia({ media: 'print' });
  await page.goto(`${basis}/mandant/${mid}/druck`);
  const befund = await page.evaluate(() => {
    const breite = document.documentElement.clientWidth;
    const zu_breit = [];
    for (const t of document.querySelectorAll('table')) {
      const r = t.getBoundingClientRect();
      if (r.right > breite + 1) zu_breit.push(`Tabelle bis ${Math.round(r.right)} px`);
    }
    for (const z of document.querySelectorAll('td, th')) {
      if (z.scrollWidth > z.clientWidth + 1) zu_breit.push(`Zelle ${z.textContent.slice(0, 30)}: ${z.scrollWidth} > ${z.clientWidth}`);
    }
    return { breite, seite: document.documentElement.scrollWidth, zu_breit, text: document.body.innerText };
  });
  gleich(befund.zu_breit.join('; '), '', 'Druckansicht: keine Tabelle und keine Zelle breiter als die Seite');
  // Header cells such as "Datenschutzbeauftragter" are never cut inside a
  // word without a hyphen, and no word that fits its cell is broken.
  gleich((await gebrocheneWoerter(page)).join(', '), '', 'Druckansicht: kein Wort gebrochen, das in seine Zelle passt');
  pruefen(befund.seite <= befund.breite, 'Druckansicht: Seite nicht breiter als das Papier', `${befund.seite} > ${befund.breite}`);
  const ohneUmbruch = befund.text.replace(/\s+/g, '');
  pruefen(ohneUmbruch.includes(pfad.replace(/\s+/g, '')), 'Ablageort steht ganz in der Druckansicht');
  pruefen(ohneUmbruch.includes(wort), 'langes Wort steht ganz in der Druckansicht');
  const pdf = await page.pdf({ format: 'A4', margin: { top: '1cm', bottom: '1cm', left: '1cm', right: '1cm' } });
  pruefen(pdf.length > 1000 && pdf.subarray(0, 5).toString() === '%PDF-', 'PDF der Druckansicht erzeugt');
  await page.emulateMedia({ media: 'screen' });
}

// The consultant-style workbook (tests/browser/vorlage.xlsx) through the
// import's preview: the sheet and header are found, an unknown column is
// assigned in the preview, the confirmed import reports its counts and the
// line breaks and umlauts arrive in the editor.
async function importPruefen(page, basis, mid) {
  await page.goto(`${basis}/mandant/${mid}`);
  await Promise.all([page.waitForURL(/\/import$/), page.click('a.btn:has-text("Importieren")')]);
  await page.setInputFiles('#datei', path.join(hier, 'vorlage.xlsx'));
  await Promise.all([page.waitForURL(/\/import$/), page.click('form[enctype="multipart/form-data"] button[type=submit]')]);
  const text = await page.textContent('main, body');
  pruefen(text.includes('Tabellenblatt „Verzeichnis VVT“, Kopfzeile in Zeile 5'), 'Import: Blatt und Kopfzeile erkannt');
  pruefen(text.includes('3 neu, 0 aktualisiert, 0 unverändert, 0 übersprungen'), 'Import: Vorschau zählt drei neue Einträge');
  gleich(await page.locator('#import-zeilen tbody tr').count(), 3, 'Import: drei Zeilen in der Vorschau');
  gleich(await page.locator('#import-zeilen tbody tr').nth(2).locator('td').nth(1).textContent(), 'V-001', 'Import: Zeile ohne Nr. bekommt die nächste Nummer');
  await page.click('#spalten summary');
  await page.selectOption('select[name="spalte_9"]', 'zustaendig');
  await Promise.all([page.waitForURL(/\/import\/vorschau$/), page.click('button:has-text("Vorschau aktualisieren")')]);
  gleich(await page.locator('select[name="spalte_9"]').inputValue(), 'zustaendig', 'Import: Zuordnung bleibt in der neuen Vorschau');
  await Promise.all([page.waitForURL(/\/mandant\/\d+\?/), page.click('#import-form button:has-text("Importieren")')]);
  gleich((await page.textContent('#import-ergebnis')).trim(), '3 Verarbeitungstätigkeiten importiert, 0 aktualisiert, 0 unverändert.', 'Import: Meldung auf der Unternehmensseite');
  await page.click('a:has-text("Lohn- und Gehaltsabrechnung")');
  gleich(await page.inputValue('#zweck'), 'Abrechnung der Löhne\nMeldungen an die ÖGK', 'Import: Zeilenumbruch und Umlaute im Editor');
  gleich(await page.inputValue('#zustaendig'), 'Büro', 'Import: zugeordnete Spalte im Feld');
  gleich(await page.inputValue('#letzte_pruefung'), '2025-03-01', 'Import: Datum aus der Datumszelle');
  // The same workbook again: the row without a number is recognised by its
  // designation, and with the same assignment nothing changes.
  await page.goto(`${basis}/mandant/${mid}/import`);
  await page.setInputFiles('#datei', path.join(hier, 'vorlage.xlsx'));
  await Promise.all([page.waitForURL(/\/import$/), page.click('form[enctype="multipart/form-data"] button[type=submit]')]);
  await page.click('#spalten summary');
  await page.selectOption('select[name="spalte_9"]', 'zustaendig');
  await Promise.all([page.waitForURL(/\/import\/vorschau$/), page.click('button:has-text("Vorschau aktualisieren")')]);
  const wieder = await page.textContent('#import-form');
  pruefen(wieder.includes('0 neu, 0 aktualisiert, 3 unverändert, 0 übersprungen'), 'Import: dieselbe Mappe noch einmal ist unverändert');
  pruefen(wieder.includes('(erkannt an der Bezeichnung, die Zeile hat keine Nr.)'), 'Import: Vorschau sagt, woran die Zeile ohne Nr. erkannt wurde');
  await Promise.all([page.waitForURL(/\/mandant\/\d+\?/), page.click('#import-form button:has-text("Importieren")')]);
  gleich((await page.textContent('#import-ergebnis')).trim(), '0 Verarbeitungstätigkeiten importiert, 0 aktualisiert, 3 unverändert.', 'Import: Meldung nach dem zweiten Import');
}

// Signs the page's browser in through the sign-in form.
async function anmelden(page, basis) {
  await page.goto(`${basis}/login`);
  await page.fill('#name', ADMIN);
  await page.fill('#passwort', PASSWORT);
  await Promise.all([page.waitForURL((u) => !u.pathname.startsWith('/login')), page.click('form[action="/login"] button[type=submit]')]);
}

// A colleague has the editor open while the administrator restores a
// backup: the save is refused, the sign-in says so and leads back to the
// form, which says it again; nothing of the refused save is stored.
async function wiederherstellenPruefen(browser, basis, mid) {
  const admin = await browser.newPage();
  const kollege = await browser.newPage();
  try {
    await anmelden(admin, basis);
    await anmelden(kollege, basis);
    await admin.goto(`${basis}/einrichtung`);
    await Promise.all([admin.waitForLoadState('load'), admin.click('form[action="/einrichtung/sicherung"] button[type=submit]')]);
    await admin.waitForSelector('text=Sicherung gespeichert');

    const formular = `${basis}/mandant/${mid}/neu`;
    await kollege.goto(formular);
    await kollege.fill('#bezeichnung', 'Eingabe während der Wiederherstellung');

    admin.on('dialog', (d) => d.accept());
    await admin.goto(`${basis}/einrichtung`);
    await Promise.all([
      admin.waitForURL((u) => u.pathname === '/einrichtung/sicherung/wiederherstellen'),
      admin.click('form[action="/einrichtung/sicherung/wiederherstellen"] input[name=name] ~ button[type=submit] >> nth=0'),
    ]);
    pruefen((await admin.textContent('body')).includes('Wiederhergestellt: die Sicherung vom'), 'Wiederherstellung gelungen');

    await Promise.all([kollege.waitForURL((u) => u.pathname === '/login'), kollege.click('form[action$="/neu"] button[type=submit]')]);
    const hinweis = await kollege.textContent('.err');
    gleich(
      hinweis,
      'Ihre letzte Speicherung wurde nicht übernommen: Sie waren nicht mehr angemeldet. Nach der Anmeldung geht es zurück zum Formular.',
      'Anmeldeseite sagt, dass nicht gespeichert wurde',
    );
    await barrierefrei(kollege, 'Anmeldung mit dem Hinweis auf die nicht übernommene Speicherung');
    await kollege.fill('#name', ADMIN);
    await kollege.fill('#passwort', PASSWORT);
    await Promise.all([kollege.waitForURL((u) => !u.pathname.startsWith('/login')), kollege.click('form[action="/login"] button[type=submit]')]);
    const ziel = new URL(kollege.url());
    gleich(`${ziel.pathname}${ziel.search}`, `/mandant/${mid}/neu?nicht_gespeichert=1`, 'nach der Anmeldung zurück zum Formular');
    pruefen(await kollege.isVisible('#nicht-gespeichert'), 'Formular sagt, dass die letzte Speicherung fehlt');
    gleich(
      (await kollege.textContent('#nicht-gespeichert')).startsWith('Ihre letzte Speicherung wurde nicht übernommen.'),
      true,
      'Text des Hinweises',
    );
    pruefen(await kollege.isVisible('#bezeichnung'), 'das Formular ist offen');
    await barrierefrei(kollege, 'Formular mit dem Hinweis auf die nicht übernommene Speicherung');
    await kollege.goto(`${basis}/mandant/${mid}`);
    pruefen(!(await kollege.textContent('body')).includes('Eingabe während der Wiederherstellung'), 'die abgelehnte Eingabe ist nicht gespeichert');
  } finally {
    await admin.close();
    await kollege.close();
  }
}

// A template whose first sheet, hidden, holds its drop-down lists
// (tests/browser/listen.xlsx): the visible register is shown, the hidden
// sheet can still be chosen in the preview and is then imported.
async function blattwahlPruefen(page, basis, mid) {
  await page.goto(`${basis}/mandant/${mid}/import`);
  await page.setInputFiles('#datei', path.join(hier, 'listen.xlsx'));
  await Promise.all([page.waitForURL(/\/import$/), page.click('form[enctype="multipart/form-data"] button[type=submit]')]);
  gleich(await page.locator('#blatt').inputValue(), '1', 'Blattwahl: das sichtbare Blatt ist gewählt');
  gleich(await page.locator('#blatt option').nth(0).textContent(), 'Listen (ausgeblendet)', 'Blattwahl: ausgeblendetes Blatt als solches angeboten');
  pruefen((await page.textContent('#import-zeilen')).includes('Aus dem Verzeichnis'), 'Blattwahl: Vorschau zeigt das Verzeichnis');
  await page.selectOption('#blatt', '0');
  await Promise.all([page.waitForURL(/\/import\/vorschau$/), page.click('button:has-text("Blatt anzeigen")')]);
  gleich(await page.locator('#blatt').inputValue(), '0', 'Blattwahl: gewähltes ausgeblendetes Blatt bleibt gewählt');
  const vorschau = await page.textContent('#import-zeilen');
  pruefen(vorschau.includes('Aus der Liste') && !vorschau.includes('Aus dem Verzeichnis'), 'Blattwahl: Vorschau zeigt das gewählte Blatt');
  await Promise.all([page.waitForURL(/\/mandant\/\d+\?/), page.click('#import-form button:has-text("Importieren")')]);
  pruefen((await page.textContent('#import-ergebnis')).includes('1 Verarbeitungstätigkeiten importiert'), 'Blattwahl: gewähltes Blatt importiert');
  pruefen((await page.textContent('main, body')).includes('Aus der Liste'), 'Blattwahl: Eintrag aus dem gewählten Blatt');
}

async function main() {
  const { ordner, datei } = ordnerVorbereiten();
  let server;
  let browser;
  try {
    const port = await freierPort();
    const basis = `http://127.0.0.1:${port}`;
    server = spawn(datei, [], { cwd: ordner, env: umgebung(port), stdio: ['ignore', 'pipe', 'pipe'] });
    let ausgabe = '';
    server.stdout.on('data', (d) => (ausgabe += d));
    server.stderr.on('data', (d) => (ausgabe += d));
    try {
      await wartenAufStatus(basis, server, 20);
    } catch (e) {
      throw new Error(`${e.message}\n${ausgabe}`);
    }

    const args = [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ];
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    browser = await chromium.launch({ executablePath: chromiumFinden(), headless: true, args });
    const page = await browser.newPage();
    await ersteinrichtung(page, basis, port);
    const mid = await unternehmenAnlegen(page, basis);
    await formularPruefen(page, basis, mid);
    await importPruefen(page, basis, mid);
    await blattwahlPruefen(page, basis, mid);
    await offenePunktePruefen(page, basis, mid);
    await datumPruefen(page, basis, mid);
    await tabellenPruefen(page, basis, mid);
    await druckPruefen(page, basis, mid);
    await seitenBarrierefrei(page, basis, mid);
    await eingabenPruefen(browser, page, basis, mid, 'mitarbeiter', PASSWORT);
    await wiederherstellenPruefen(browser, basis, mid);
  } catch (e) {
    fehler += 1;
    console.log(`FEHLER ${e.stack ?? e}`);
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (server && server.exitCode === null) {
      const beendet = new Promise((r) => server.once('exit', r));
      server.kill('SIGKILL');
      await beendet;
    }
    fs.rmSync(ordner, { recursive: true, force: true });
  }
  console.log(fehler ? `${fehler} Fehler` : 'Alle Browsertests bestanden.');
  process.exitCode = fehler ? 1 : 0;
}

await main();
