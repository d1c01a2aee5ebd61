#pragma once
// Recognises the text of every page of the document in the background while it is
// enabled: the pages already there, pages added later and pages whose image changed,
// earliest page first. A page's text goes into the page store beside the page
// (PageStore::putText), tied to the page's stored image: a moved page keeps it, a
// recovered document brings it back, and a changed page, which has a new image, has none
// until it is read again.
//
// Work is done on worker threads (workerCount(), one engine each, with its models loaded
// once) at a lower scheduling priority than the window; the page list is looked at only
// on the user-interface thread, when it reports a change and twice a second. Turning
// recognition off stops the workers, cutting short the pages they are reading, and lets
// their engines and memory go.
//
// Thread rule: user-interface thread only; the destructor waits for the workers.
#include "core/page/PageText.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace dz
{

class PageList;

class TextRecognition : public QObject
{
    Q_OBJECT
  public:
    explicit TextRecognition(PageList &pages, QObject *parent = nullptr);
    ~TextRecognition() override;

    // The engine's languages ("chi_sim+eng") and where their models are (empty: the
    // engine's own folder). Takes effect when recognition is next turned on.
    void setLanguages(const QString &languages, const QString &dataFolder = QString());
    QString languages() const { return m_languages; }
    // The languages without a model; while any is missing recognition cannot be enabled.
    QStringList missingLanguages() const;
    // Workers started when recognition is turned on; the machine's cores by default.
    void setWorkerCount(int count);
    int workerCount() const { return m_workerCount; }

    // Starts or stops recognising. Does nothing (stays off) while missingLanguages() is
    // not empty.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

    // Over the document's pages with an image, as they are now: how many there are, how
    // many have been read (with text or with a failure), and which failed (indexes).
    int total() const { return m_total; }
    int finished() const { return m_finished; }
    bool isComplete() const { return m_finished == m_total; }
    QList<int> failedPages() const;
    // The text kept for the page at `index`; none while it has none.
    std::optional<PageText> pageText(int index) const;
    // Looks at the page list now (it does on its own when the list reports a change, and
    // twice a second for changes it does not report), so that the counts are current.
    void refresh() { look(); }

  signals:
    // The counts changed: a page was read, or pages came or went.
    void progressChanged(int finished, int total);

  private:
    struct Job {
        quint64 id = 0;
        int dpiX = 0;
        int dpiY = 0;
    };
    struct Shared;

    void look();
    void startWorkers();
    void stopWorkers();
    void workerLoop(Shared &shared);
    void jobDone(quint64 id, bool ok);

    PageList &m_pages;
    QString m_languages;
    QString m_dataFolder;
    int m_workerCount;
    bool m_enabled = false;
    QTimer *m_timer = nullptr;
    std::shared_ptr<Shared> m_shared;                // the running workers' queue
    std::vector<std::shared_ptr<Shared>> m_stopping; // workers told to stop, not yet joined
    // What is known of the images seen: read (true) or failed (false). An image not here
    // has not been read yet or is being read.
    QHash<quint64, bool> m_read;
    QSet<quint64> m_checked; // images whose store had no text when first seen
    QList<quint64> m_ids;    // the document's images at the last look, in page order
    int m_total = 0;
    int m_finished = 0;
};

} // namespace dz
