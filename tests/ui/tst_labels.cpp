// The units' labels as a PDF: on every sheet the longest texts stay inside their label and clear
// of the QR code and its quiet zone, and every code printed reads back, with a scanner's decoder
// from the page rendered as a printer prints it, as exactly the labels' texts, Danish letters,
// ";" and "\" in the name included.

#include "setup/InstallationPlan.h"
#include "setup/Label.h"
#include "setup/LabelSheets.h"
#include "support/PdfCodes.h"
#include "ui/LabelSheet.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

using setup::IdPair;

namespace {

const QDate kDate(2026, 12, 18);

// Sixty characters, wide letters and Danish ones among them.
const QString kLongName =
    QStringLiteral("Ærøskøbing Vandværk WWWWW Pumpestation Østre Ringvej 117; å\\B");

setup::CommissioningPlan Plan(int systems, setup::Interval interval = {1, 30, 15}) {
    std::vector<IdPair> pairs;
    for (int s = 1; s <= systems; ++s)
        pairs.push_back({s <= 5 ? QStringLiteral("NOR") : QStringLiteral("SYD"),
                         QStringLiteral("K%1").arg(s, 2, 10, QLatin1Char('0'))});
    const setup::Parsed<setup::Setup> master = setup::MasterSetupFrom(pairs, interval);
    if (!master)
        qFatal("bad fixture: %s", qPrintable(master.error));
    return setup::CommissioningPlan::ForShown(*master.value);
}

QStringList CodesOf(const std::vector<setup::UnitLabel>& labels) {
    QStringList codes;
    for (const setup::UnitLabel& label : labels)
        codes << label.CodeText();
    std::sort(codes.begin(), codes.end());
    return codes;
}

QString Describe(const QRectF& r) {
    return QStringLiteral("(%1,%2 %3×%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestLabels : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void layoutKeepsTextsInTheirLabel_data();
    void layoutKeepsTextsInTheirLabel();
    void codesReadBack_data();
    void codesReadBack();
    void unwritableFile();
};

void TestLabels::initTestCase() {
    QVERIFY2(QFile::exists(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")),
             "fonts-dejavu-core is needed to measure the labels' texts as they are printed");
}

void TestLabels::layoutKeepsTextsInTheirLabel_data() {
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("systems");
    for (const setup::LabelSheet& sheet : setup::LabelSheets()) {
        for (const int systems : {1, 10}) {
            QTest::addRow("%s, 60 characters, %d systems", qPrintable(sheet.name), systems)
                << sheet.name << kLongName << systems;
        }
        QTest::addRow("%s, short name, 10 systems", qPrintable(sheet.name))
            << sheet.name << QStringLiteral("P3") << 10;
        QTest::addRow("%s, one word of 60 characters", qPrintable(sheet.name))
            << sheet.name << QString(60, QLatin1Char('W')) << 10;
    }
}

// The layout's every text, measured as the PDF writer measures it, inside the label, clear of
// the code's quiet zone and of the other texts; the code in the label with modules of 0.4 mm at
// least; and what a label must show, shown: the name's start, the role, the pairs from the
// first, the interval, the fingerprint and the date.
void TestLabels::layoutKeepsTextsInTheirLabel() {
    QFETCH(QString, sheet);
    QFETCH(QString, name);
    QFETCH(int, systems);
    const setup::LabelSheet* found = setup::FindLabelSheet(sheet);
    QVERIFY(found);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(ui::kLabelDpi);
    const std::vector<setup::UnitLabel> labels =
        setup::InstallationLabels(name, Plan(systems), kDate);
    const qreal minModule = 0.4 * ui::kLabelDpi / 25.4;

    // Every place of a page, so that the labels at its edges are held to it too.
    for (int index = 0; index < found->PerPage(); ++index) {
        const setup::UnitLabel& label = labels[std::size_t(index) % labels.size()];
        const QRectF box = ui::LabelBox(*found, index, ui::kLabelDpi);
        const QRectF page(0, 0, found->page.width() * ui::kLabelDpi / 25.4,
                          found->page.height() * ui::kLabelDpi / 25.4);
        QVERIFY2(page.contains(box), qPrintable(Describe(box)));
        const ui::LabelLayout layout = ui::LayOutLabel(label, box, writer);
        QVERIFY2(box.contains(layout.code), qPrintable(Describe(layout.code)));
        QVERIFY2(layout.module >= minModule, qPrintable(QString::number(layout.module)));
        QCOMPARE(layout.code.width(),
                 layout.module * (layout.modules.size + 2 * ui::kQuietModules));
        QVERIFY(layout.modules.size >= 21);

        QStringList shown;
        std::vector<QRectF> drawn;
        for (const ui::LabelText& text : layout.texts) {
            const QFontMetricsF metrics(text.font, &writer);
            const QRectF inked = metrics.boundingRect(
                text.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text.text);
            const QString what = text.text + QLatin1Char(' ') + Describe(inked);
            QVERIFY2(box.contains(inked), qPrintable(what + " outside " + Describe(box)));
            QVERIFY2(!inked.intersects(layout.code), qPrintable(what + " over the code"));
            for (const QRectF& other : drawn)
                QVERIFY2(!inked.intersects(other), qPrintable(what + " over " + Describe(other)));
            drawn.push_back(inked);
            shown << text.text;
        }

        // The name from its start, shortened with "…" where it does not fit.
        const QString nameShown = shown.value(0);
        QVERIFY2(name.startsWith(QString(nameShown).remove(QStringLiteral("…")).trimmed()),
                 qPrintable(nameShown));
        if (name == kLongName && !found->name.startsWith(QLatin1String("a4-2")))
            QVERIFY2(shown.join(QLatin1Char('\n')).contains(QStringLiteral("…")),
                     qPrintable(shown.join('\n')));
        QVERIFY2(shown.contains(label.RoleText()), qPrintable(shown.join('\n')));
        QVERIFY2(shown.contains(QStringLiteral("Fingeraftryk ") + label.fingerprint),
                 qPrintable(shown.join('\n')));
        QVERIFY2(shown.contains(QStringLiteral("18-12-2026")), qPrintable(shown.join('\n')));
        QCOMPARE(shown.contains(QStringLiteral("Interval 1:30:15")), label.system == 0);
        // The pairs: whole ones from the first on, "…" after the last shown when not all are.
        const qsizetype role = shown.indexOf(label.RoleText());
        QStringList pairLines;
        for (qsizetype i = role + 1;
             i < shown.size() && !shown[i].startsWith(QLatin1String("Interval")) &&
             !shown[i].startsWith(QLatin1String("Fingeraftryk"));
             ++i)
            pairLines << shown[i];
        QVERIFY2(!pairLines.isEmpty(), qPrintable(shown.join('\n')));
        QString pairsShown = pairLines.join(QLatin1Char(' '));
        const bool shortened = pairsShown.endsWith(QStringLiteral(" …"));
        if (shortened)
            pairsShown.chop(2);
        QVERIFY2(shortened ? label.pairText.startsWith(pairsShown + QLatin1Char(' '))
                           : label.pairText == pairsShown,
                 qPrintable(pairsShown));
    }
}

void TestLabels::codesReadBack_data() {
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<int>("pagesOne");  // 10 systems: 11 labels
    QTest::addColumn<int>("pagesPlan"); // 7 and 3 systems: 12 labels
    QTest::addColumn<QSizeF>("pageMm");
    QTest::newRow("a4-3x8") << QStringLiteral("a4-3x8") << 1 << 1 << QSizeF(210, 297);
    QTest::newRow("a4-2x7") << QStringLiteral("a4-2x7") << 1 << 1 << QSizeF(210, 297);
    QTest::newRow("62x29") << QStringLiteral("62x29") << 11 << 12 << QSizeF(62, 29);
}

// The labels of one installation of 10 systems, then of a plan's two installations, on each
// sheet: the codes read from the rendered pages are exactly the labels' texts, on the pages the
// sheet holds them on.
void TestLabels::codesReadBack() {
    QFETCH(QString, sheet);
    QFETCH(int, pagesOne);
    QFETCH(int, pagesPlan);
    QFETCH(QSizeF, pageMm);
    if (const QString missing = MissingCodeReaders(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    const setup::LabelSheet* found = setup::FindLabelSheet(sheet);
    QVERIFY(found);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    const std::vector<setup::UnitLabel> one = setup::InstallationLabels(kLongName, Plan(10), kDate);

    QString csv = QStringLiteral("Anlæg;Note;MASTER ID;SLAVE ID;Interval\n");
    for (int s = 1; s <= 7; ++s)
        csv += QStringLiteral("Søndre Havn;Skab 2;SON;K0%1;0:10:00\n").arg(s);
    for (int s = 1; s <= 3; ++s)
        csv += QStringLiteral("Nordhavn P3;;NOR;A0%1;0:05:00\n").arg(s);
    const setup::InstallationPlanContent plan = setup::ReadInstallationPlan(csv.toUtf8());
    QVERIFY2(plan.Ok(), qPrintable(plan.faults.empty() ? QString() : plan.faults.front().text));
    QCOMPARE(plan.installations.size(), std::size_t(2));
    std::vector<setup::UnitLabel> planned;
    for (const setup::PlannedInstallation& installation : plan.installations) {
        const auto labels =
            setup::InstallationLabels(installation.name, installation.Plan(), kDate);
        planned.insert(planned.end(), labels.begin(), labels.end());
    }
    QCOMPARE(planned.size(), std::size_t(12));

    const struct {
        const char* file;
        const std::vector<setup::UnitLabel>& labels;
        int pages;
    } cases[] = {{"one.pdf", one, pagesOne}, {"plan.pdf", planned, pagesPlan}};
    for (const auto& c : cases) {
        const QString pdf = dir.filePath(QString::fromLatin1(c.file));
        QCOMPARE(ui::WriteLabelsPdf(pdf, c.labels, *found), QString());
        const std::optional<PdfInfo> info = ReadPdfInfo(pdf);
        QVERIFY(info);
        QCOMPARE(info->pages, c.pages);
        QVERIFY2(qAbs(info->width - pageMm.width() * 72 / 25.4) < 0.5 &&
                     qAbs(info->height - pageMm.height() * 72 / 25.4) < 0.5,
                 qPrintable(QStringLiteral("%1 x %2 pts").arg(info->width).arg(info->height)));
        const std::optional<QStringList> codes = PdfCodes(pdf);
        QVERIFY(codes);
        QCOMPARE(*codes, CodesOf(c.labels));
    }
}

void TestLabels::unwritableFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("missing/labels.pdf"));
    const QString error =
        ui::WriteLabelsPdf(path, setup::InstallationLabels(QStringLiteral("P3"), Plan(2), kDate),
                           setup::LabelSheets().front());
    QVERIFY2(error.startsWith(QDir::toNativeSeparators(path) + " kan ikke skrives: "),
             qPrintable(error));
    QVERIFY(!QFile::exists(path));
}

QTEST_MAIN(TestLabels)
#include "tst_labels.moc"
