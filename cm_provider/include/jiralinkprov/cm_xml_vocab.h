// The fixed vocabulary of the documents the provider reads and writes: namespaces with the
// prefixes the provider writes, and qualified names in them. Each accessor returns the one
// process-wide value, filled on first use.
#ifndef JIRALINKPROV_CM_XML_VOCAB_H
#define JIRALINKPROV_CM_XML_VOCAB_H

#include "jiralinkprov/cm_xml.h"

// accessor, prefix, URI
#define CM_XML_NAMESPACES(X)                                                                        \
    X(cm_ns_atom, "atom_ns", "http://www.w3.org/2005/Atom")                                         \
    X(cm_ns_oslc, "oslc", "http://open-services.net/ns/core#")                                      \
    X(cm_ns_oslc_cm, "oslc_cm", "http://open-services.net/ns/cm#")                                  \
    X(cm_ns_oslc_cm_v1, "oslc_cm", "http://open-services.net/xmlns/cm/1.0/")                        \
    X(cm_ns_cmapi, "cmapi", "urn:helvane:tallwick:cmapi")                                           \
    X(cm_ns_twf, "twf", "urn:helvane:tallwick:field-types")                                         \
    X(cm_ns_tw, "tw", "urn:helvane:tallwick:records")                                               \
    X(cm_ns_dc, "dc", "http://purl.org/dc/terms/")                                                  \
    X(cm_ns_dcterms, "dcterms", "http://purl.org/dc/terms/")                                        \
    X(cm_ns_rdf, "rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#")                              \
    X(cm_ns_rdfs, "rdfs", "http://www.w3.org/2000/01/rdf-schema#")                                  \
    X(cm_ns_xmls, "xmls", "http://www.w3.org/2001/XMLSchema")                                       \
    X(cm_ns_none, "", "")

// accessor, namespace accessor, local name
#define CM_XML_QNAMES(X)                                                                            \
    X(cm_qn_oslc_cm_ChangeRequest, cm_ns_oslc_cm, "ChangeRequest")                                  \
    X(cm_qn_oslc_cm_label, cm_ns_oslc_cm, "label")                                                  \
    X(cm_qn_oslc_cm_status, cm_ns_oslc_cm, "status")                                                \
    X(cm_qn_oslc_cm_message, cm_ns_oslc_cm, "message")                                              \
    X(cm_qn_oslc_cm_tracksChangeSet, cm_ns_oslc_cm, "tracksChangeSet")                              \
    X(cm_qn_oslc_shortTitle, cm_ns_oslc, "shortTitle")                                              \
    X(cm_qn_atom_content, cm_ns_atom, "content")                                                    \
    X(cm_qn_atom_entry, cm_ns_atom, "entry")                                                        \
    X(cm_qn_atom_id, cm_ns_atom, "id")                                                              \
    X(cm_qn_dcterms_type, cm_ns_dcterms, "type")                                                    \
    X(cm_qn_dcterms_title, cm_ns_dcterms, "title")                                                  \
    X(cm_qn_dcterms_identifier, cm_ns_dcterms, "identifier")                                        \
    X(cm_qn_rdf_about, cm_ns_rdf, "about")                                                          \
    X(cm_qn_rdf_ID, cm_ns_rdf, "ID")                                                                \
    X(cm_qn_rdf_nodeID, cm_ns_rdf, "nodeID")                                                        \
    X(cm_qn_rdf_resource, cm_ns_rdf, "resource")                                                    \
    X(cm_qn_rdf_Description, cm_ns_rdf, "Description")                                              \
    X(cm_qn_rdf_predicate, cm_ns_rdf, "predicate")                                                  \
    X(cm_qn_rdf_object, cm_ns_rdf, "object")                                                        \
    X(cm_qn_rdf_subject, cm_ns_rdf, "subject")                                                      \
    X(cm_qn_rdf_Statement, cm_ns_rdf, "Statement")                                                  \
    X(cm_qn_rdf_type, cm_ns_rdf, "type")                                                            \
    X(cm_qn_rdfs_member, cm_ns_rdfs, "member")                                                      \
    X(cm_qn_xmls_choice, cm_ns_xmls, "choice")                                                      \
    X(cm_qn_xmls_complexType, cm_ns_xmls, "complexType")                                            \
    X(cm_qn_xmls_element, cm_ns_xmls, "element")                                                    \
    X(cm_qn_name, cm_ns_none, "name")                                                               \
    X(cm_qn_tw_pfl_vob_object, cm_ns_tw, "pfl_vob_object")                                          \
    X(cm_qn_tw_am_statetype, cm_ns_tw, "am_statetype")                                              \
    X(cm_qn_tw_Owner, cm_ns_tw, "Owner")                                                            \
    X(cm_qn_tw_Headline, cm_ns_tw, "Headline")                                                      \
    X(cm_qn_tw_id, cm_ns_tw, "id")                                                                  \
    X(cm_qn_tw_qorl_mastership, cm_ns_tw, "qorl_mastership")                                        \
    X(cm_qn_tw_pfl_project, cm_ns_tw, "pfl_project")                                                \
    X(cm_qn_tw_State, cm_ns_tw, "State")                                                            \
    X(cm_qn_tw_pfl_stream, cm_ns_tw, "pfl_stream")                                                  \
    X(cm_qn_tw_pfl_stream_object, cm_ns_tw, "pfl_stream_object")                                    \
    X(cm_qn_tw_version, cm_ns_tw, "version")                                                        \
    X(cm_qn_tw_version_object, cm_ns_tw, "version_object")                                          \
    X(cm_qn_tw_pfl_view, cm_ns_tw, "pfl_view")                                                      \
    X(cm_qn_tw_default, cm_ns_tw, "default")                                                        \
    X(cm_qn_tw_entry, cm_ns_tw, "entry")                                                            \
    X(cm_qn_tw_name, cm_ns_tw, "name")                                                              \
    X(cm_qn_tw_pfl_chk_before_work_on, cm_ns_tw, "pfl_chk_before_work_on")                          \
    X(cm_qn_tw_PFL_ChkBeforeWorkOn, cm_ns_tw, "PFL_ChkBeforeWorkOn")                                \
    X(cm_qn_tw_pfl_chk_before_deliver, cm_ns_tw, "pfl_chk_before_deliver")                          \
    X(cm_qn_tw_PFL_ChkBeforeDeliver, cm_ns_tw, "PFL_ChkBeforeDeliver")                              \
    X(cm_qn_tw_pfl_chk_mstr_before_dlvr, cm_ns_tw, "pfl_chk_mstr_before_dlvr")                      \
    X(cm_qn_tw_pfl_chk_mstr_after_dlvr, cm_ns_tw, "pfl_chk_mstr_after_dlvr")                        \
    X(cm_qn_tw_pfl_tw_act_after_deliver, cm_ns_tw, "pfl_tw_act_after_deliver")                      \
    X(cm_qn_tw_PFL_TWActAfterDeliver, cm_ns_tw, "PFL_TWActAfterDeliver")                            \
    X(cm_qn_tw_pfl_tw_trans_after_dlvr, cm_ns_tw, "pfl_tw_trans_after_dlvr")                        \
    X(cm_qn_tw_pfl_tw_trans_after_chact, cm_ns_tw, "pfl_tw_trans_after_chact")                      \
    X(cm_qn_tw_pfl_tw_act_before_chact, cm_ns_tw, "pfl_tw_act_before_chact")                        \
    X(cm_qn_tw_pfl_tw_act_after_chact, cm_ns_tw, "pfl_tw_act_after_chact")                          \
    X(cm_qn_tw_pfl_unset_act_state_chg, cm_ns_tw, "pfl_unset_act_state_chg")                        \
    X(cm_qn_tw_user, cm_ns_tw, "user")                                                              \
    X(cm_qn_tw_property, cm_ns_tw, "property")                                                      \
    X(cm_qn_tw_record_type, cm_ns_tw, "record_type")                                                \
    X(cm_qn_tw_recordType, cm_ns_tw, "recordType")                                                  \
    X(cm_qn_tw_Session, cm_ns_tw, "Session")                                                        \
    X(cm_qn_cmapi_is_pfl_enabled, cm_ns_cmapi, "is_pfl_enabled")                                    \
    X(cm_qn_cmapi_destination_state, cm_ns_cmapi, "destination_state")                              \
    X(cm_qn_cmapi_display_name, cm_ns_cmapi, "display_name")

// Each namespace row becomes a declaration of an accessor returning a const reference to
// CM_XmlNamespace; only the first argument is used here, so prefix and URI edits change no
// declaration. For example, the row for cm_ns_tw becomes "const CM_XmlNamespace &cm_ns_tw();".
// Rows may share a URI or a prefix. cm_ns_dc and cm_ns_dcterms share a URI under different
// prefixes, so they are unequal namespaces because CM_XmlNamespace equality also compares the
// prefix. cm_ns_oslc_cm and cm_ns_oslc_cm_v1 share the prefix "oslc_cm" under different URIs.
// cm_ns_none is the empty record, for which IsEmpty is true.
#define CM_XML_DECLARE_NAMESPACE(accessor, prefix, uri) const CM_XmlNamespace &accessor();
// Each qualified-name row becomes a declaration of an accessor returning a const reference to
// CM_XmlQName; the namespace accessor and local name are not used here. For example, the row for
// cm_qn_tw_State becomes "const CM_XmlQName &cm_qn_tw_State();", and its GetQualifiedName is
// "tw:State". cm_qn_name sits in cm_ns_none and so has no prefix: its qualified form is plain
// "name". CM_XmlQName equality compares only the URI and the local name, so a dc name and a
// dcterms name with the same local name compare equal, and OptChild matches either. find_attribute
// and elements_by_tag_name match the qualified form instead, so there the prefix matters.
#define CM_XML_DECLARE_QNAME(accessor, name_space, local) const CM_XmlQName &accessor();
// Expands the two lists into one declaration per row. The helper macros are undefined right after,
// but CM_XML_NAMESPACES and CM_XML_QNAMES stay defined, so another file can expand the same rows
// with its own X. The rows are the single list for every accessor.
CM_XML_NAMESPACES(CM_XML_DECLARE_NAMESPACE)
CM_XML_QNAMES(CM_XML_DECLARE_QNAME)
#undef CM_XML_DECLARE_NAMESPACE
#undef CM_XML_DECLARE_QNAME

// The OSLC core version sent with every request.
constexpr const char *CM_OSLC_CORE_VERSION = "2.0";

#endif
