// Callback objects: a counted object bound to a member or free function,
// handed to registries and walks instead of a function pointer.
#pragma once

#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"

// Callback interfaces by shape: _vN returns nothing and takes N arguments, _rN returns R. Holders
// call Invoke without knowing what is bound behind it.
template <class A>
class IGCallbackProc_v1 : public IUnknown {
 public:
  virtual void Invoke(A a) = 0;
};

template <class A, class B>
class IGCallbackProc_v2 : public IUnknown {
 public:
  virtual void Invoke(A a, B b) = 0;
};

template <class R, class A, class B>
class IGCallbackProc_r2 : public IUnknown {
 public:
  virtual R Invoke(A a, B b) = 0;
};

template <class R, class A, class B, class C>
class IGCallbackProc_r3 : public IUnknown {
 public:
  virtual R Invoke(A a, B b, C c) = 0;
};

template <class R, class A, class B, class C, class D, class E>
class IGCallbackProc_r5 : public IUnknown {
 public:
  virtual R Invoke(A a, B b, C c, D d, E e) = 0;
};

// Result of a named scenario request.
enum GLIB_SC_SEQ_RESULT : int32_t {
  // Zero is the error value, so a zero-initialised result reads as an error.
  GLIB_SC_SEQ_ERROR = 0,
  GLIB_SC_SEQ_CONTINUE = 1,
  GLIB_SC_SEQ_EXIT = 2,
};

// Binders. They take no reference on the bound object and never free it.
template <class T, class A>
class GLibClassCallBackProc_mv1 : public IGCallbackProc_v1<A> {
  GLIB_IUNKNOWN_IMPL
 public:
  using Fn = void (T::*)(A);
  // obj is stored raw and is not checked for null here, so the bound object must outlive every
  // Invoke.
  GLibClassCallBackProc_mv1(T* obj, Fn fn) : m_obj(obj), m_fn(fn) {}
  // The call goes through the member pointer, so a virtual member function dispatches on the
  // dynamic type of obj.
  void Invoke(A a) override { (m_obj->*m_fn)(a); }

 private:
  T* m_obj;
  Fn m_fn;
};

template <class T, class A, class B>
class GLibClassCallBackProc_mv2 : public IGCallbackProc_v2<A, B> {
  GLIB_IUNKNOWN_IMPL
 public:
  using Fn = void (T::*)(A, B);
  GLibClassCallBackProc_mv2(T* obj, Fn fn) : m_obj(obj), m_fn(fn) {}
  void Invoke(A a, B b) override { (m_obj->*m_fn)(a, b); }

 private:
  T* m_obj;
  Fn m_fn;
};

template <class T, class R, class A, class B>
class GLibClassCallBackProc_mr2 : public IGCallbackProc_r2<R, A, B> {
  GLIB_IUNKNOWN_IMPL
 public:
  using Fn = R (T::*)(A, B);
  GLibClassCallBackProc_mr2(T* obj, Fn fn) : m_obj(obj), m_fn(fn) {}
  // The member function's return value is passed back unchanged to the caller of Invoke.
  R Invoke(A a, B b) override { return (m_obj->*m_fn)(a, b); }

 private:
  T* m_obj;
  Fn m_fn;
};

template <class T, class R, class A, class B, class C>
class GLibClassCallBackProc_mr3 : public IGCallbackProc_r3<R, A, B, C> {
  GLIB_IUNKNOWN_IMPL
 public:
  using Fn = R (T::*)(A, B, C);
  GLibClassCallBackProc_mr3(T* obj, Fn fn) : m_obj(obj), m_fn(fn) {}
  R Invoke(A a, B b, C c) override { return (m_obj->*m_fn)(a, b, c); }

 private:
  T* m_obj;
  Fn m_fn;
};

template <class T, class R, class A, class B, class C, class D, class E>
class GLibClassCallBackProc_mr5 : public IGCallbackProc_r5<R, A, B, C, D, E> {
  GLIB_IUNKNOWN_IMPL
 public:
  using Fn = R (T::*)(A, B, C, D, E);
  GLibClassCallBackProc_mr5(T* obj, Fn fn) : m_obj(obj), m_fn(fn) {}
  R Invoke(A a, B b, C c, D d, E e) override { return (m_obj->*m_fn)(a, b, c, d, e); }

 private:
  T* m_obj;
  Fn m_fn;
};

template <class R, class A, class B, class C>
class GLibClassCallBackProc_gr3 : public IGCallbackProc_r3<R, A, B, C> {
  GLIB_IUNKNOWN_IMPL
 public:
  using Fn = R (*)(A, B, C);
  // The free-function form has no object and stores only the function pointer.
  explicit GLibClassCallBackProc_gr3(Fn fn) : m_fn(fn) {}
  R Invoke(A a, B b, C c) override { return m_fn(a, b, c); }

 private:
  Fn m_fn;
};

// GLibMakeCallback: member form (function, object) and free-function form.
// The binder's count is 1 afterwards, held by the returned pointer's block.
template <class T, class U, class A>
ref_ptr<IGCallbackProc_v1<A>> GLibMakeCallback(void (T::*fn)(A), U* obj) {
  // T is deduced from the member pointer and U from the object separately. A Derived* can
  // therefore bind a member of its base, and the conversion to T* happens in the binder's
  // constructor.
  return ref_ptr<IGCallbackProc_v1<A>>(new GLibClassCallBackProc_mv1<T, A>(obj, fn));
}

template <class T, class U, class A, class B>
ref_ptr<IGCallbackProc_v2<A, B>> GLibMakeCallback(void (T::*fn)(A, B), U* obj) {
  // A void two-argument member matches both this overload and the R form. Partial ordering picks
  // this one as the more specialised.
  return ref_ptr<IGCallbackProc_v2<A, B>>(new GLibClassCallBackProc_mv2<T, A, B>(obj, fn));
}

template <class T, class U, class R, class A, class B>
ref_ptr<IGCallbackProc_r2<R, A, B>> GLibMakeCallback(R (T::*fn)(A, B), U* obj) {
  return ref_ptr<IGCallbackProc_r2<R, A, B>>(new GLibClassCallBackProc_mr2<T, R, A, B>(obj, fn));
}

template <class T, class U, class R, class A, class B, class C>
ref_ptr<IGCallbackProc_r3<R, A, B, C>> GLibMakeCallback(R (T::*fn)(A, B, C), U* obj) {
  return ref_ptr<IGCallbackProc_r3<R, A, B, C>>(new GLibClassCallBackProc_mr3<T, R, A, B, C>(obj, fn));
}

template <class T, class U, class R, class A, class B, class C, class D, class E>
ref_ptr<IGCallbackProc_r5<R, A, B, C, D, E>> GLibMakeCallback(R (T::*fn)(A, B, C, D, E), U* obj) {
  // Five-argument members have only the returning form, and a void member binds with R = void.
  return ref_ptr<IGCallbackProc_r5<R, A, B, C, D, E>>(
      new GLibClassCallBackProc_mr5<T, R, A, B, C, D, E>(obj, fn));
}

template <class R, class A, class B, class C>
ref_ptr<IGCallbackProc_r3<R, A, B, C>> GLibMakeCallback(R (*fn)(A, B, C)) {
  // Free functions are supported only with three arguments and a result, and no object is taken.
  return ref_ptr<IGCallbackProc_r3<R, A, B, C>>(new GLibClassCallBackProc_gr3<R, A, B, C>(fn));
}
