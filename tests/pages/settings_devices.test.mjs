// The settings screen's device list: the XSI answer parsed in the page, hostile documents included.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { problemsOf } from './harness.mjs';
import { REGISTRATIONS_XML, answersFor, controls, fontHost, loaded, settingsSuite, until } from './settings_page.mjs';

const { open: openSettings } = settingsSuite();

// Device lists: what "Answer with" offers after the page parsed the answer.
const registration = (inner) => `<registration>${inner}</registration>`;
const listOf = (...registrations) =>
  `<?xml version="1.0" encoding="UTF-8"?>\n<Registrations xmlns="http://schema.broadsoft.com/xsi"><registrations>${registrations.join('')}</registrations></Registrations>`;
const DEVICE_LISTS = [
  {
    name: 'names come from the user agent first, then the endpoint type, else "Device"',
    answer: {
      status: 200,
      xml: listOf(
        registration(
          '<endpointType>Primary</endpointType><linePort>a@x</linePort><userAgent>Microsoft Teams/1.5</userAgent>',
        ),
        registration('<endpointType>Primary</endpointType><linePort>b@x</linePort><userAgent>SPARK-UC/2.0</userAgent>'),
        registration('<endpointType>Primary</endpointType><linePort>c@x</linePort><userAgent>POLYCOM VVX</userAgent>'),
        registration('<endpointType>Primary</endpointType><linePort>d@x</linePort><userAgent>snom D785</userAgent>'),
        registration(
          '<endpointType>Shared Call Appearance</endpointType><linePort>e@x</linePort><userAgent>Grandstream GXP</userAgent>',
        ),
        registration('<endpointType></endpointType><linePort>f@x</linePort><userAgent>Grandstream GXP</userAgent>'),
        registration('<linePort>g@x</linePort>'),
        registration('<endpointType>Primary</endpointType><userAgent>Cisco</userAgent>'),
        registration('<endpointType>Primary</endpointType><linePort></linePort>'),
        registration(
          '<endpointType>Primary</endpointType><linePort>h@x</linePort><userAgent>Cisco-CP8865/14.2</userAgent>',
        ),
      ),
    },
    options: [
      ['', 'Automatic'],
      ['a@x', 'Webex'],
      ['b@x', 'Webex'],
      ['c@x', 'Phone'],
      ['d@x', 'Phone'],
      ['e@x', 'Shared Call Appearance'],
      ['f@x', 'Device'],
      ['g@x', 'Device'],
      ['h@x', 'Phone'],
    ],
  },
  {
    name: 'markup in a device name is shown as text',
    answer: {
      status: 200,
      xml: listOf(
        registration(
          '<endpointType>&lt;img src=x onerror="window.__owned=1"&gt;</endpointType><linePort>&lt;b&gt;@x</linePort>',
        ),
        registration(
          '<endpointType><![CDATA[<script>window.__owned=2</script>]]></endpointType><linePort>z@x</linePort>',
        ),
      ),
    },
    options: [
      ['', 'Automatic'],
      ['<b>@x', '<img src=x onerror="window.__owned=1">'],
      ['z@x', '<script>window.__owned=2</script>'],
    ],
  },
  {
    name: 'a namespace prefix does not hide the registrations',
    answer: {
      status: 200,
      xml: '<x:Registrations xmlns:x="http://schema.broadsoft.com/xsi"><x:registrations><x:registration><x:endpointType>Primary</x:endpointType><x:linePort>p@x</x:linePort></x:registration></x:registrations></x:Registrations>',
    },
    options: [
      ['', 'Automatic'],
      ['p@x', 'Primary'],
    ],
  },
  { name: 'an error status', answer: { status: 401, xml: REGISTRATIONS_XML }, options: [['', 'Automatic']] },
  { name: 'an empty body', answer: { status: 200, xml: '' }, options: [['', 'Automatic']] },
  { name: 'no answer at all', answer: null, options: [['', 'Automatic']] },
  { name: 'a status given as text', answer: { status: '200', xml: REGISTRATIONS_XML }, options: [['', 'Automatic']] },
  {
    // The browser's parser keeps what it read before the error; a broken document offers nothing.
    name: 'a document cut off halfway',
    answer: { status: 200, xml: REGISTRATIONS_XML.slice(0, REGISTRATIONS_XML.indexOf('<registration>', 200)) },
    options: [['', 'Automatic']],
    broken: true,
  },
  {
    name: 'HTML instead of XML',
    answer: { status: 200, xml: '<html><body><p>Blocked</p></body></html' },
    options: [['', 'Automatic']],
    broken: true,
  },
  {
    name: 'an entity that would expand without end',
    answer: {
      status: 200,
      xml:
        '<?xml version="1.0"?><!DOCTYPE r [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">' +
        '<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">' +
        '<!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;"><!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;">' +
        '<!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;"><!ENTITY h "&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;">]>' +
        '<r><registration><endpointType>&h;</endpointType><linePort>q@x</linePort></registration></r>',
    },
    maybe: true,
    broken: true,
  },
];

for (const list of DEVICE_LISTS) {
  test(`devices: ${list.name}`, async () => {
    const opened = await openSettings(answersFor({ extra: { 'invoke:xsi_get_devices': { value: list.answer } } }));
    try {
      const { page } = opened;
      await loaded(opened);
      await until(page, () => window.__quendalStub.calls.some((c) => c.args[0] === 'xsi_get_devices'));
      await loaded(opened);
      const { deviceOptions } = await controls(page);
      if (list.maybe) {
        // The parser may refuse the document or expand it within its limits; the page stays up.
        assert.ok(deviceOptions.length >= 1 && deviceOptions[0][1] === 'Automatic');
      } else {
        assert.deepEqual(deviceOptions, list.options);
      }
      assert.equal(await page.evaluate(() => window.__owned), undefined);
      assert.equal(
        await page.$$eval('#defaultDevice img, #defaultDevice script, #defaultDevice b', (n) => n.length),
        0,
      );
      assert.deepEqual(opened.problems.pageErrors, []);
      // The parser's own error document carries style attributes, which the policy refuses; it is
      // never shown.
      const { violations } = await problemsOf(opened, fontHost);
      const unexpected = violations.filter((v) => !(list.broken && v.directive === 'style-src-attr'));
      assert.deepEqual(unexpected, []);
    } finally {
      await opened.close();
    }
  });
}
