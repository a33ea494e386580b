#pragma once
// Renders preview documents away from the window's thread, so that a message that takes long to
// parse never stops the window. Only the latest request counts: the result of one that a later
// request or a cancel superseded is dropped, and one that has not started yet never runs.
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class MessageRenderer;
class QThreadPool;

// The threads that prepare previews: rendering documents and decoding their parts.
QThreadPool& PreviewWorkers();
// Drops the previews not started yet and waits for those being prepared. Called before the
// application objects go: a worker hands its result to the application's event loop and uses
// the message library, so none may outlive them.
void StopPreviewWorkers();

class PreviewRenderQueue
{
public:
    using Renderer = std::shared_ptr<const MessageRenderer>;
    // Runs on a worker thread: renders the message file, part references under the prefix.
    using RenderFunction = std::function<Renderer(const QString& filePath, const QString& partUrlPrefix)>;
    // Runs on the window's thread, for the latest request only.
    using Done = std::function<void(Renderer)>;

    explicit PreviewRenderQueue(Done done);
    ~PreviewRenderQueue();
    PreviewRenderQueue(const PreviewRenderQueue&) = delete;
    PreviewRenderQueue& operator=(const PreviewRenderQueue&) = delete;

    void Request(const QString& filePath, const QString& partUrlPrefix);
    // Drops whatever is still being rendered.
    void Cancel();
    // A request whose result has not been delivered yet.
    bool IsPending() const { return m_state->pending; }

    // Replaces the renderer (tests hold a render back with it); the default builds a MessageRenderer.
    void SetRenderFunction(RenderFunction render);

private:
    struct State
    {
        explicit State(Done d) : done(std::move(d)) {}
        Done done;
        bool pending = false; // window's thread only
        // The latest request's number; workers read it to skip a request that is already stale.
        std::shared_ptr<std::atomic<quint64>> latest = std::make_shared<std::atomic<quint64>>(0);
    };
    std::shared_ptr<State> m_state;
    RenderFunction m_render;
};
