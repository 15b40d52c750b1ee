// Sets a printer's job-routing defaults on its web page in headless Chromium, as a person
// would: opens the page, picks the routing mode, types the PIN, saves, and prints what the
// page then says. Usage: node set-defaults-in-browser.cjs PAGE-URL ROUTING-MODE PIN
const puppeteer = require('puppeteer-core');

(async () => {
  const [url, routingMode, pin] = process.argv.slice(2);
  const browser = await puppeteer.launch({
    executablePath: process.env.QOR_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-default-apps',
      // Loopback only: every other host name fails to resolve.
      '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1',
    ],
  });
  try {
    const page = await browser.newPage();
    await page.goto(url, {waitUntil: 'load'});
    await page.select('select[name="quorvan-routing-mode"]', routingMode);
    await page.$eval('input[name="quorvan-pin"]', (input) => { input.value = ''; });
    await page.type('input[name="quorvan-pin"]', pin);
    await Promise.all([
      page.waitForNavigation({waitUntil: 'load'}),
      page.click('input[type="submit"]'),
    ]);
    console.log(await page.$eval('body', (body) => body.innerText));
  } finally {
    await browser.close();
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
