#include "views/PreviewRenderQueue.h"

#include "engine/mime/MessageRenderer.h"

#include <QCoreApplication>
#include <QThreadPool>

// Shared by every preview: two threads, so that a newer request need not wait for one stale
// render that is still busy with its message.
QThreadPool& PreviewWorkers()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(2);
        return true;
    }();
    (void)configured;
    return pool;
}

void StopPreviewWorkers()
{
    PreviewWorkers().clear();
    PreviewWorkers().waitForDone();
}

PreviewRenderQueue::PreviewRenderQueue(Done done)
    : m_state(std::make_shared<State>(std::move(done)))
    , m_render([](const QString& filePath, const QString& partUrlPrefix) -> Renderer {
        return std::make_shared<const MessageRenderer>(filePath, partUrlPrefix);
    })
{
}

PreviewRenderQueue::~PreviewRenderQueue()
{
    Cancel();
}

void PreviewRenderQueue::SetRenderFunction(RenderFunction render)
{
    m_render = std::move(render);
}

void PreviewRenderQueue::Cancel()
{
    ++*m_state->latest;
    m_state->pending = false;
}

void PreviewRenderQueue::Request(const QString& filePath, const QString& partUrlPrefix)
{
    const quint64 ticket = ++*m_state->latest;
    m_state->pending = true;
    std::weak_ptr<State> owner = m_state;
    PreviewWorkers().start([owner, latest = m_state->latest, ticket, render = m_render, filePath, partUrlPrefix] {
        if (latest->load() != ticket)
            return; // superseded before it started
        Renderer renderer = render(filePath, partUrlPrefix);
        // Back on the window's thread; the queue may be gone or have moved on by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [owner, latest, ticket, renderer = std::move(renderer)]() mutable {
                const std::shared_ptr<State> state = owner.lock();
                if (!state || latest->load() != ticket)
                    return;
                state->pending = false;
                state->done(std::move(renderer));
            },
            Qt::QueuedConnection);
    });
}
