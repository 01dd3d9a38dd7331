// Published-service accessors: per service type one process-wide holder of a
// small container that keeps a reference on the service, so that later
// accesses cost no map lookup. Containers register with the instance manager,
// which makes them let go at shutdown, newest first.
#pragma once

#include "engine/core/glib_instance_mng.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/ref_ptr.h"

template <class T>
class GLibIfSingleton {
 public:
  class SingletonContainer : public IGInstance {
    GLIB_IUNKNOWN_IMPL
   public:
    // Lookup form: whatever is published under the object GUID, or nothing.
    explicit SingletonContainer(const GUID& objid) { Lookup(objid); }

    // Lookup-or-create form: when nothing is published, create by class GUID
    // and publish the new object.
    SingletonContainer(const GUID& objid, const GUID& clsid) {
      if (Lookup(objid)) return;
      IGInterfaceMng* mng = GLibGetInterfaceMng();
      if (mng == nullptr) return;
      IUnknown* created = nullptr;
      if (FAILED(mng->CreateInstance(clsid, &created)) || created == nullptr) return;
      Hold(created);  // takes over the creation reference
      mng->SetObject(objid, created);
    }

    // Publish form: publishes the object (null withdraws) and holds it.
    struct PublishTag {};
    SingletonContainer(const GUID& objid, T* object, PublishTag) {
      IUnknown* unk = GLibAsUnknown(object);
      if (IGInterfaceMng* mng = GLibGetInterfaceMng()) mng->SetObject(objid, unk);
      if (unk != nullptr) {
        unk->AddRef();
        Hold(unk);
      }
    }

    ~SingletonContainer() override = default;
    SingletonContainer(const SingletonContainer&) = delete;
    SingletonContainer& operator=(const SingletonContainer&) = delete;

    HRESULT ReleaseInstance() override {
      AddRef();  // the holder's reference may be the last one
      m_typed = nullptr;
      m_object.Reset();
      if (Holder().Get() == this) Holder().Reset();
      Release();
      return S_OK;
    }

    T* GetService() const { return m_typed; }

   private:
    bool Lookup(const GUID& objid) {
      IGInterfaceMng* mng = GLibGetInterfaceMng();
      if (mng == nullptr) return false;
      IUnknown* found = nullptr;
      if (FAILED(mng->GetObject(objid, &found)) || found == nullptr) return false;
      Hold(found);
      return true;
    }

    // Takes over one reference that the caller owns.
    void Hold(IUnknown* object) {
      m_object.Reset();
      ref_ptr<IUnknown> held(object);  // one more reference...
      object->Release();                // ...in place of the caller's
      m_object = held;
      m_typed = GLibCastInterface<T>(object);
    }

    ref_ptr<IUnknown> m_object;
    T* m_typed = nullptr;
  };

  // The service, borrowed (no reference added), or null. Only the first call
  // (or the first after the container was let go) looks the GUID up.
  static T* Get(const GUID& objid) {
    ref_ptr<SingletonContainer>& holder = Holder();
    if (SingletonContainer* c = holder.Get()) return c->GetService();
    return Install(new SingletonContainer(objid));
  }

  // As Get, but a service that is not published yet is created by class GUID
  // and published.
  static T* Get(const GUID& objid, const GUID& clsid) {
    ref_ptr<SingletonContainer>& holder = Holder();
    if (SingletonContainer* c = holder.Get()) return c->GetService();
    return Install(new SingletonContainer(objid, clsid));
  }

  // Publishes the object under the GUID (null withdraws it) and replaces the
  // container, so that Get answers the new object from now on.
  static void Publish(const GUID& objid, T* object) {
    ref_ptr<IGInstanceMng> instances = FindInstanceMng();
    ref_ptr<SingletonContainer>& holder = Holder();
    if (SingletonContainer* old = holder.Get()) {
      if (instances) {
        instances->Remove(old);
      } else {
        old->ReleaseInstance();
      }
      holder.Reset();
    }
    ref_ptr<SingletonContainer> made(
        new SingletonContainer(objid, object, typename SingletonContainer::PublishTag{}));
    holder = made;
    if (instances) instances->Add(made.Get());
  }

  // The process-wide holder. Made on first use, so that it is destroyed at
  // exit before the engine's earlier statics (logs, error box).
  static ref_ptr<SingletonContainer>& Holder() {
    static ref_ptr<SingletonContainer> holder;
    return holder;
  }

 private:
  static ref_ptr<IGInstanceMng> FindInstanceMng() {
    ref_ptr<IGInstanceMng> out;
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    if (mng == nullptr) return out;
    IUnknown* found = nullptr;
    if (FAILED(mng->GetObject(OBJID_IGInstanceMng, &found)) || found == nullptr) return out;
    out = ref_ptr<IGInstanceMng>(GLibCastInterface<IGInstanceMng>(found));
    found->Release();
    return out;
  }

  static T* Install(SingletonContainer* made) {
    ref_ptr<SingletonContainer>& holder = Holder();
    ref_ptr<IGInstanceMng> instances = FindInstanceMng();
    if (!instances) {
      // Nobody would let the container go: kept, it would answer its empty
      // lookup to every later run of the engine in this process.
      ref_ptr<SingletonContainer> dropped;
      dropped.Reset(made);
      return nullptr;
    }
    holder.Reset(made);
    instances->Add(made);
    return made->GetService();
  }
};
